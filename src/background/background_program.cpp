// The background program: the tray thread, the schedule thread and the
// command-port thread, started once beside the main window.
#include <mutex>

#include "app/folioware.h"
#include "image/picture.h"
#include "text/log.h"
#include "tk/host.h"
#include "tk/window.h"
#include "tk/tray_xembed.h"
#include "txe.h"

namespace folio {

void Folioware::initialize_all_tray() {
  if (no_background) return;
  tray_loop = std::make_shared<platform::TrayLoop>();
  tray_thread = std::make_unique<platform::DaemonThread>("tray", [this] { folioware_tray_main(); });
  tray_thread->start();
  log_line("[info]背景程式已創建");
  {
    std::lock_guard lock(schedule_thread_mutex);
    schedule_thread->start();
  }
  command_port_thread = std::make_unique<platform::DaemonThread>("command port", [this] { folioware_socket_server(); });
  command_port_thread->start();
}

void Folioware::folioware_tray_main() {
  // 1. From here on the close box only hides the main window. The binding
  // touches the window, so the UI thread makes it; the tray goes on at once.
  tk::post_to(window, [this] {
    tk::Toplevel::existing(window).on_close([this] { close_window(); });
  });

  // 2. The menu, built once: the debug window's entry only when there is one
  // now.
  std::vector<platform::TrayMenuEntry> menu{
      {"打開視窗", [this] { show_window(); }},
      {"重新啟動排程", [this] { reset_schedule_thread(); }},
      {"退出", [this] { quit_folioware(); }},
  };
  if (debug_window) menu.push_back({"打開除錯視窗", [this] { open_debug_window(); }});

  // 3. The icon's picture; a file that cannot be read ends the tray here.
  image::Picture picture = image::open_picture(textures->folioware);

  // 4. A status notifier item when the desktop watches for them, otherwise an
  // icon in an XEmbed system tray.
  platform::TrayIconSetup setup{"萬卷匣", std::move(picture), "萬卷匣", std::move(menu)};
  std::unique_ptr<platform::TrayIcon> icon = platform::make_status_notifier_item(setup, *tray_loop);
  if (!icon) icon = tk::make_xembed_tray_icon(std::move(setup), tray_loop);
  folioware_tray = std::move(icon);

  // 5. The icon's loop; the menu's actions run here.
  tray_loop->run();
}

}  // namespace folio
