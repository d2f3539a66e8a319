// An XEmbed system tray on the test's display: Debian's wmdocker in the dock
// of openbox, both started for the test and ended with it. wmdocker is a dock
// application: without a window manager that docks it, its window is never
// mapped and its icons take no clicks.
#pragma once

#include <sys/types.h>

namespace folio::testing {

class SystemTray {
 public:
  // Starts wmdocker with icons of `icon_size` pixels and waits until it owns
  // the tray selection of screen 0, then openbox and waits until it shows
  // wmdocker's window in its dock. Throws when either does not come.
  explicit SystemTray(int icon_size = 24);
  ~SystemTray();
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;

  // True while some client owns _NET_SYSTEM_TRAY_S0 on the display.
  static bool present();
  // The width of the tray's window; it grows as icons dock in it.
  static int width();

 private:
  pid_t window_manager_ = -1;
  pid_t tray_ = -1;
};

}  // namespace folio::testing
