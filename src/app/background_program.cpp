// The background program as methods of the application object: the tray
// thread, the schedule thread and the command-port thread, started once
// beside the main window; the start-up entry, the network drive and starting
// the program again with the superuser's rights.
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "app/folioware.h"
#include "app/program.h"
#include "background/core/command_port.h"
#include "background/schedule_thread.h"
#include "background/startup_entry.h"
#include "books/open_book.h"
#include "image/picture.h"
#include "image/tray_pixmaps.h"
#include "platform/processes.h"
#include "platform/single_instance.h"
#include "qmxextra.h"
#include "runtime/log.h"
#include "tk/host.h"
#include "tk/message_box.h"
#include "tk/tray_xembed.h"
#include "tk/window.h"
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
  platform::TrayIconSetup setup{"萬卷匣", image::tray_pixmaps(picture), "萬卷匣", std::move(menu)};
  std::unique_ptr<platform::TrayIcon> icon = platform::make_status_notifier_item(setup, *tray_loop);
  if (!icon) icon = tk::make_xembed_tray_icon(std::move(setup), std::move(picture), tray_loop);
  folioware_tray = std::move(icon);

  // 5. The icon's loop; the menu's actions run here.
  tray_loop->run();
}

// The command port's commands reach the main window, the book opening and
// the error box through the UI thread.
void Folioware::folioware_socket_server() {
  background::CommandPortActions actions;
  actions.show_window = [this] { show_window(); };
  actions.stop = [this] { delete_window(); };
  actions.open_book = [this](const std::string& book_name) {
    qmx_message_with_timeout("已接收到Socket命令! 正在啟動 " + book_name, "萬卷鏈路", "info", 300);
    OpenBook->start_open_book(book_name);
  };
  actions.report_failure = [] {
    tk::post([] {
      tk::show_error("萬卷鏈路",
                     "啟動Socket失敗，請檢察是否有其他程式占用(1216)端口，關閉後再嘗試重啟萬卷匣(某些功能可能在萬卷鏈路未啟動時無法正常工作");
    });
  };
  background::CommandPortSettings settings;
  settings.owner = ::geteuid();
  settings.stop = command_port_stop;
  background::serve_command_port(settings, actions);
}

void Folioware::add_folioware_to_background_program(const std::string& window) {
  background::add_to_startup(window, (std::filesystem::path(app::root_dir()) / "folioware").string());
}

void Folioware::mount_network_drive(const std::string& path, const std::string& window) {
  background::map_network_drive(window, path);
}

bool Folioware::is_admin() { return ::geteuid() == 0; }

void Folioware::elevator() {
  std::vector<std::string> argv = {"pkexec", platform::program_file().string()};
  const auto& line = app::command_line();
  for (std::size_t i = 1; i < line.size(); ++i) argv.push_back(line[i]);
  platform::spawn_arguments(argv);
  delete_window();
}

}  // namespace folio
