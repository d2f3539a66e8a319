// The background program: the tray thread, the schedule thread and the
// command-port thread, started once beside the main window.
#include <mutex>

#include "app/folioware.h"
#include "text/log.h"
#include "runtime/process.h"
#include "tk/host.h"

namespace folio {

void Folioware::initialize_all_tray() {
  if (no_background) return;
  runtime::start_thread("tray", [this] { folioware_tray_main(); });
  log_line("[info]背景程式已創建");
  {
    std::lock_guard lock(schedule_thread_mutex);
    schedule_thread->start();
  }
  command_port_thread = std::make_unique<platform::DaemonThread>("command port", [this] { folioware_socket_server(); });
  command_port_thread->start();
}

void Folioware::folioware_tray_main() {
  // From here on the close box only hides the main window. The binding
  // touches the window, so the UI thread makes it; the tray goes on at once.
  tk::post([this] {
    tk::call({"wm", "protocol", window, "WM_DELETE_WINDOW", tk::command([this] { close_window(); }, window)});
  });
}

}  // namespace folio
