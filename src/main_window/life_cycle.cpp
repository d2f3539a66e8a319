#include "main_window/life_cycle.h"

#include <tk.h>

#include "runtime/process.h"
#include "tk/host.h"

namespace folio::main_window {
namespace {

// Runs `step` on the UI thread: at once when called there and `direct`,
// queued otherwise. A step finding the main window gone does nothing.
void on_ui(bool direct, void (*step)()) {
  auto guarded_step = [step] {
    if (main_window_exists()) step();
  };
  if (direct && tk::on_ui_thread()) {
    guarded_step();
  } else {
    tk::post(guarded_step);
  }
}

void quit_steps() {
  tk::call({"destroy", "."});
  // With the main window gone the event loop has nothing left to serve; the
  // process ends here rather than returning into it.
  runtime::exit_process(0);
}

}  // namespace

bool main_window_exists() { return tk::alive() && tk::on_ui_thread() && Tk_GetNumMainWindows() > 0; }

void show_main_window() {
  on_ui(false, [] { tk::call({"wm", "deiconify", "."}); });
}

void hide_main_window() {
  on_ui(true, [] { tk::call({"wm", "withdraw", "."}); });
}

void destroy_main_window() {
  on_ui(true, [] { tk::call({"destroy", "."}); });
}

void quit_program() { on_ui(true, quit_steps); }

}  // namespace folio::main_window
