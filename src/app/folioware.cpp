#include "app/folioware.h"

#include <chrono>
#include <thread>

#include "app/function_manager.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/tool_bar.h"
#include "background/core/command_port.h"
#include "background/core/schedule_runner.h"
#include "background/schedule_thread.h"
#include "books/open_book.h"
#include "diagnostics/debug_window.h"
#include "main_window/screen_fit.h"
#include "platform/tray_icon.h"
#include "tk/window.h"
#include "txe.h"

namespace folio {

Folioware::Folioware()
    : window("."),
      fired_schedules(std::make_shared<background::FiredSchedules>(app::fired_marks_files())),
      command_port_stop(std::make_shared<background::CommandPortStop>()) {
  // The root window; start-up may have made it already for its own boxes,
  // and keeps it hidden until now.
  app::open_toolkit();
  const tk::Toplevel main_window = tk::Toplevel::existing(window);
  main_window.set_title("萬卷匣");
  // 1280 x 800, or no more than a smaller screen's work area holds.
  main_window::size_main_window(window);
  main_window.show();

  // A missing asset ends the construction here, before the command line.
  textures = std::make_unique<Textures>(app::root_dir());
  themes = std::make_unique<Themes>(app::root_dir());

  debug_mode = false;
  start_background_only = false;
  no_background = false;
  args.reset();
  arguments_parser();

  // From here on the debug window shows everything the program writes.
  if (debug_mode) debug_window = std::make_unique<KDebugWindow>(window, app::root_dir());

  btn_list.clear();
  tool_bar.reset();

  schedule_thread = create_schedule_thread();
  stop_schedule_thread_flag.clear();

  auto_open_list.replace({});

  OpenBook = std::make_unique<folio::OpenBook>(OpenBookContext{.root_dir = app::root_dir(),
                                                               .cfg_path = app::cfg_path(),
                                                               .reparse_quietly = [this] { config_parser(true); },
                                                               .owner = window});

  fmr = std::make_unique<FunctionManager>(*this, window);
  fmr->grid({.row = 0, .column = 0, .sticky = "nsew"});

  demo_mode = false;

  main();
}

namespace {

// Gives a thread that was asked to end a few seconds to do so.
template <class Thread>
void wait_for_end(const Thread* thread) {
  if (!thread || !thread->started()) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (thread->is_alive() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

// The tray, the schedule thread and the command port reach this object, so
// their runs end before the object goes (a program that builds the object
// more than once, such as a test). A waiting tray, a sleeping schedule run
// and a waiting port end at once; one inside a menu action, an opening or a
// request gets a few seconds. The tray icon goes with the object.
Folioware::~Folioware() {
  if (tray_loop) tray_loop->quit();
  // A restart still running would put a new schedule thread in place after
  // the stop below.
  for (const auto& restart : schedule_restarts) wait_for_end(restart.get());
  command_port_stop->request();
  stop_schedule_thread_flag.set();
  if (schedule_thread && schedule_thread->started()) schedule_thread->request_stop();
  wait_for_end(tray_thread.get());
  wait_for_end(command_port_thread.get());
  wait_for_end(schedule_thread.get());
  if (!tray_thread || !tray_thread->is_alive()) folioware_tray.reset();
}

}  // namespace folio
