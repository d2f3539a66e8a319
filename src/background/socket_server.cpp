// The command port of the running program: its commands reach the main
// window, the book opening and the error box through the UI thread.
#include <unistd.h>

#include "app/folioware.h"
#include "background/core/command_port.h"
#include "books/open_book.h"
#include "qmxextra.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace folio {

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

}  // namespace folio
