// The process entry: the start-up sequence, from the program folder to the end
// of the application object.
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>

#include "app/folioware.h"
#include "app/program.h"
#include "app/startup.h"
#include "assets_util.h"
#include "books/core/book_registry.h"
#include "config/config_parser.h"
#include "main_window/start_pictures.h"
#include "platform/single_instance.h"
#include "runtime/log.h"
#include "runtime/process.h"
#include "text/files.h"
#include "tk/host.h"
#include "tk/message_box.h"

int main(int argc, char** argv) {
  folio::reopen_missing_std_streams();
  try {
    // The program folder (the program file's own, however the program was
    // started) holds config.ini and assets/, and is the working directory
    // until the asset check moves it into assets/.
    const std::filesystem::path program = folio::platform::program_file();
    folio::app::set_program_folder(program.parent_path());
    std::filesystem::current_path(folio::app::root_dir());
    folio::app::set_command_line(argc, argv);

    // Held until the process ends, however it ends.
    static std::optional<folio::platform::InstanceLock> lock = folio::platform::InstanceLock::acquire(program);
    if (!lock) {
      if (const auto failure = folio::app::run_startup_probe()) {
        folio::app::open_toolkit();
        folio::tk::show_error("錯誤", *failure);
      }
      folio::runtime::exit_process(0);
    }
    // The one-time schedules that opened their books keep their marks beside
    // the lock; started as root from the settings, the program also reads
    // those that the instance of the user who started it kept.
    {
      const std::filesystem::path marks = lock->file_beside(".fired");
      folio::background::FiredMarksFiles files{.own = marks};
      for (const auto& folder : folio::platform::InstanceLock::folders_of_invoking_user()) {
        files.read_only.push_back(folder / marks.filename());
      }
      folio::app::set_fired_marks_files(std::move(files));
    }
    // Rewrites of config.ini that a crash cut short left their temporary
    // files; a rewrite that runs now (another program whose config.ini links
    // here) holds its own and keeps it.
    folio::text::remove_stale_temporary_files(folio::app::cfg_path());

    // These run on threads of their own while the toolkit starts, from the
    // moment it has opened the display (a process of one thread opens it
    // faster): the configuration is read and parsed, which the parse at its
    // place in the start-up hands out; the asset check reads the store and
    // the assets' digests; the main window's pictures are read.
    folio::AssetsUtil assets(folio::app::root_dir());
    folio::app::open_toolkit([&assets] {
      folio::config::parse_ahead(folio::app::cfg_path(), folio::books::new_parsed_books);
      assets.start_check();
      folio::main_window::read_start_pictures_ahead(folio::app::root_dir());
    });
    if (!folio::app::prepare_assets(assets)) folio::runtime::exit_process(0);

    const auto start = std::chrono::steady_clock::now();
    try {
      // The application object lives until the process ends: nothing tears
      // it down after its event loop, when its windows are gone already.
      static_cast<void>(new folio::Folioware());
    } catch (...) {
      folio::app::report_construction_failure(std::current_exception(), std::chrono::steady_clock::now() - start);
    }
    folio::runtime::exit_process(0);
  } catch (...) {
    folio::log_error_text(folio::runtime::describe_exception(std::current_exception()));
    folio::runtime::exit_process(1);
  }
}
