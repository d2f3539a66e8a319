#include "app/startup.h"

#include "app/program.h"
#include "platform/single_instance.h"
#include "runtime/errors.h"
#include "runtime/log.h"
#include "runtime/process.h"
#include "text/utf8.h"
#include "tk/window.h"

namespace folio::app {

namespace {

bool main_window_exists() { return tk::on_ui_thread() && tk::window_exists("."); }

}  // namespace

void open_toolkit(const std::function<void()>& display_open) {
  if (tk::alive()) return;
  const auto& line = command_line();
  tk::init(line.empty() ? "folioware" : line[0].c_str(), display_open);
  tk::Toplevel::existing(".").hide();
}

std::optional<std::string> run_startup_probe(int port) {
  const platform::ProbeResult result = platform::send_probe("show_window", "127.0.0.1", port);
  if (!result.ok) return "啟動萬卷匣失敗，因為已有萬卷匣的背景程式在執行。嘗試打開視窗失敗 " + result.error;
  text::check_utf8(result.reply);
  log_line("來自萬卷鏈路的回應: " + result.reply);
  return std::nullopt;
}

void report_construction_failure(const std::exception_ptr& error, std::chrono::steady_clock::duration elapsed) {
  const bool at_start = elapsed < std::chrono::seconds(5);
  const std::string text = (at_start ? "無法啟動工具主函數。 " : "工具在運行時發生錯誤。 ") + runtime::failure_text(error);
  tk::show_error("錯誤", text, main_window_exists() ? "." : "");
  tk::show_error("Traceback", runtime::describe_exception(error), main_window_exists() ? "." : "");
}

}  // namespace folio::app
