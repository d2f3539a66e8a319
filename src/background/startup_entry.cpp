// The start-up entry and the network drive, with their boxes.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "background/core/startup_entry.h"
#include "background/startup_entry.h"
#include "platform/processes.h"
#include "qmxextra.h"
#include "runtime/log.h"
#include "text/files.h"
#include "tk/message_box.h"

namespace folio::background {

namespace {

// Puts one space between words and quotes nothing, so the result suits a failure message but
// cannot be split back into the arguments when a path holds spaces.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

}  // namespace

// The entry text is built before the folder is made, so a program path that exec_argument rejects
// throws without touching the disk. An exception from any step skips the success box, though the
// Tips box has been shown by then.
void add_to_startup(const std::string& window, const std::string& program) {
  tk::show_info("Tips",
                "在電腦開啟後萬卷匣會常駐在後台(預設不會顯示視窗)，當你要關閉時請至 系統托盤>對萬卷匣圖示右鍵>退出 "
                "來完全關閉程式 (若要顯示視窗可嘗試 打開視窗 選項或直接點擊工具的捷方式等方法)。");
  const std::string entry = autostart_entry_text(program);
  const auto folder = autostart_folder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (!folder) throw std::runtime_error("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
  std::filesystem::create_directories(*folder);
  text::replace_file_atomically(*folder / kAutostartFileName, entry);
  tk::message_box({.kind = tk::BoxKind::info, .title = "資訊", .text = "加入開機啟動項成功!", .refocus = window});
}

// Blocks the calling thread until a letter is mapped or all have failed. With the default timeout
// of 15 seconds, 26 attempts that each run out take about 390 seconds.
void map_network_drive(const std::string& window, const std::string& path, std::chrono::milliseconds attempt_timeout) {
  qmx_message_with_timeout("正在掛載中...", "Network Drive Util", "info", 800);
  log_line("Network Drive : " + path);
  const std::string converted = network_path_argument(path);
  // Overwritten by each failed attempt, so the error box shows only the last one, for letter Z.
  std::string failure;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::vector<std::string> argv = net_use_arguments(letter, converted);
    const platform::ProcessOutcome outcome = platform::run_and_wait(argv, attempt_timeout);
    // A letter counts as mapped only when the command started, ended in time and returned 0;
    // anything else moves on to the next letter.
    if (outcome.started && !outcome.timed_out && outcome.exit_status == 0) {
      tk::message_box({.kind = tk::BoxKind::info,
                       .title = "資訊",
                       .text = std::string("掛載成功!\n網路硬碟已掛載到") + letter + ":/",
                       .owner = window,
                       .refocus = window});
      return;
    }
    // The order of these tests matters: the error text is used only for a command that never
    // started, and a timed-out attempt is reported as such whatever exit status it carries. A
    // negative status stands for an end by signal.
    if (!outcome.started) {
      failure = joined(argv) + ": " + outcome.error;
    } else if (outcome.timed_out) {
      failure = joined(argv) + ": no end within " + std::to_string(attempt_timeout.count()) + " ms";
    } else if (outcome.exit_status < 0) {
      failure = joined(argv) + ": ended by a signal";
    } else {
      failure = joined(argv) + ": exit status " + std::to_string(outcome.exit_status);
    }
  }
  // Reached only after Z has failed too, since a success returns from inside the loop.
  tk::message_box({.kind = tk::BoxKind::error,
                   .title = "錯誤",
                   .text = "掛載失敗，可能是可用的磁碟機代號已耗盡，或是指定的路徑不能被掛載(或不存在)。"
                           "網路硬碟路徑至少要有兩個層級(根目錄/一個檔案夾)，否則工具將無法成功掛載。\n日誌: " +
                           failure,
                   .owner = window,
                   .refocus = window});
}

}  // namespace folio::background
