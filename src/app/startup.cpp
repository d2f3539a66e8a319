/*
 * Runs start-up's dialogs and its probe of a running instance. The toolkit is opened first with
 * its root window hidden, and the asset step then turns its outcome into boxes and a yes or no.
 */
#include "app/startup.h"

#include "app/program.h"
#include "assets_util.h"
#include "platform/single_instance.h"
#include "runtime/errors.h"
#include "runtime/log.h"
#include "runtime/process.h"
#include "text/utf8.h"
#include "tk/window.h"

namespace folio::app {

namespace {

// The thread test comes first, so off the UI thread the window is not looked up and the box gets
// no owner.
bool main_window_exists() { return tk::on_ui_thread() && tk::window_exists("."); }

}  // namespace

void open_toolkit(const std::function<void()>& display_open) {
  if (tk::alive()) return;
  const auto& line = command_line();
  tk::init(line.empty() ? "folioware" : line[0].c_str(), display_open);
  tk::Toplevel::existing(".").hide();
}

bool prepare_assets(AssetsUtil& assets) {
  const AssetsUtil::Outcome outcome = assets.full_process([] {
    return tk::ask_yes_no(
        "資源管理器",
        "新版本的萬卷匣可能需要更多新材質，解壓縮新材質通常在第一次啟動萬卷匣時才執行(不會在更新後再次執行)，"
        "需要重新解壓縮材嗎?");
  });
  // A first extraction passes without a box; declined and failed both end in the error box below.
  if (outcome == AssetsUtil::Outcome::repaired) tk::show_info("資源管理器", "解壓縮成功!");
  if (AssetsUtil::may_start(outcome)) return true;
  tk::show_error("錯誤", "解壓縮資源失敗，請重新安裝萬卷匣。");
  return false;
}

std::optional<std::string> run_startup_probe(int port) {
  const platform::ProbeResult result = platform::send_probe("show_window", "127.0.0.1", port);
  if (!result.ok) return "啟動萬卷匣失敗，因為已有萬卷匣的背景程式在執行。嘗試打開視窗失敗 " + result.error;
  text::check_utf8(result.reply);
  log_line("來自萬卷鏈路的回應: " + result.reply);
  return std::nullopt;
}

void report_construction_failure(const std::exception_ptr& error, std::chrono::steady_clock::duration elapsed) {
  // 4.9 seconds still counts as a failed start, exactly 5 as a failure while running.
  const bool at_start = elapsed < std::chrono::seconds(5);
  const std::string text = (at_start ? "無法啟動工具主函數。 " : "工具在運行時發生錯誤。 ") + runtime::failure_text(error);
  tk::show_error("錯誤", text, main_window_exists() ? "." : "");
  tk::show_error("Traceback", runtime::describe_exception(error), main_window_exists() ? "." : "");
}

}  // namespace folio::app
