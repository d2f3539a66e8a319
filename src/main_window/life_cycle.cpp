#include "main_window/life_cycle.h"

#include "runtime/process.h"
#include "tk/window.h"

namespace folio::main_window {
namespace {

const char* const kMainWindow = ".";

// Runs `step` on the UI thread: at once when called there and `direct`,
// queued otherwise. A step finding the main window gone does nothing.
void on_ui(bool direct, void (*step)()) {
  if (direct && main_window_exists()) {
    step();
  } else if (!direct || !tk::on_ui_thread()) {
    tk::post_to(kMainWindow, step);
  }
}

void quit_steps() {
  tk::Widget(kMainWindow).destroy();
  // With the main window gone the event loop has nothing left to serve; the
  // process ends here rather than returning into it.
  runtime::exit_process(0);
}

}  // namespace

bool main_window_exists() { return tk::alive() && tk::on_ui_thread() && tk::window_exists(kMainWindow); }

void show_main_window() {
  on_ui(false, [] { tk::Toplevel::existing(kMainWindow).show(); });
}

void hide_main_window() {
  on_ui(true, [] { tk::Toplevel::existing(kMainWindow).hide(); });
}

void destroy_main_window() {
  on_ui(true, [] { tk::Widget(kMainWindow).destroy(); });
}

void quit_program() { on_ui(true, quit_steps); }

}  // namespace folio::main_window
