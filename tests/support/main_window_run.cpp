#include "support/main_window_run.h"

#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "app/folioware.h"
#include "app/program.h"
#include "main_window/picture_scaling.h"
#include "runtime/process.h"
#include "tk/host.h"
#include "tk/widget.h"

namespace folio::testing {

namespace fs = std::filesystem;

MainWindowRun::MainWindowRun(std::vector<std::string> args, std::optional<std::string> config_ini)
    : args_(std::move(args)) {
  fs::copy(fs::path(FOLIOWARE_SOURCE_DIR) / "assets", assets(), fs::copy_options::recursive);
  if (config_ini) write_bytes(dir() / "config.ini", *config_ini);
}

MainWindowRun::~MainWindowRun() = default;

bool MainWindowRun::run(const std::function<void()>& inspect) {
  app::set_program_folder(dir());
  std::vector<std::string> words{(dir() / "folioware").string()};
  words.insert(words.end(), args_.begin(), args_.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  app::set_command_line(static_cast<int>(words.size()), argv.data());

  auto ran = std::make_shared<bool>(false);
  tk::post([ran, inspect] {
    *ran = true;
    struct Closer {
      ~Closer() { runtime::guarded("closing the main window", [] { tk::call({"destroy", "."}); }); }
    } closer;
    inspect();
  });
  // The pointer is known before the constructor runs, so `inspect` reaches
  // the object from inside its event loop.
  void* storage = ::operator new(sizeof(Folioware));
  app_.reset(static_cast<Folioware*>(storage));
  try {
    new (storage) Folioware();
  } catch (...) {
    app_.release();
    ::operator delete(storage);
    throw;
  }
  return *ran;
}

std::string MainWindowRun::canvas() { return tk::call({"grid", "slaves", ".", "-row", 0, "-column", 0}).str(); }

std::string MainWindowRun::tool_bar() { return tk::call({"grid", "slaves", ".", "-row", 1, "-column", 0}).str(); }

std::vector<std::string> MainWindowRun::children(const std::string& parent) { return tk::Widget(parent).children(); }

void MainWindowRun::settle() {
  for (;;) {
    // An opening hands its wallpaper to the UI thread before it counts itself
    // done: when none was open before this update, the update ran every
    // hand-over. (Read after the update, an opening that ended meanwhile
    // would leave its hand-over queued.) The update may start an opening of
    // its own, though (the canvas's first repaint, which comes late on a busy
    // machine, or a resize of the wallpaper), whose hand-over is waited for too.
    const bool none_open = main_window::wallpapers_opening() == 0;
    const int started = main_window::wallpapers_started();
    tk::call({"update"});
    if (none_open && main_window::wallpapers_started() == started) return;
    while (main_window::wallpapers_opening() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace folio::testing
