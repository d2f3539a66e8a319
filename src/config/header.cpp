/*
 * Composes the header in two forms: header_lines gives separate lines, which config_updater puts
 * ahead of the commands it keeps, and data joins those of the current version into the whole text
 * of a new or cleaned file.
 */
#include "config/header.h"

#include "text/files.h"

namespace folio::config {

std::vector<std::string> header_lines(std::string_view program_version) {
  return {
      "###萬卷匣專用設定檔###",
      "# generateVer>{" + std::string(program_version) + "}",
      "# 此設定檔可用來新增書籍至App內的列表，或是修改工具的主題",
      "# '#' 是註釋(要應用設定檔的某一行請把'#' 刪除",
      "# 如果能在圖形介面(App內)完成的操作最好避開修改設定檔",
      "### 使用方法 ###",
      "# Add>{書籍名稱}~{可執行檔路徑或網址(需加url=在網址頭部}",
      "# 新增完記得把 '#' 刪掉",
      "# > 設定主介面背景 <",
      "# SetBackground>{背景路徑}",
      "# > 設定主介面背景顏色 <",
      "# SetBackgroundColor>{HTML顏色}",
      "# > 設定主介面按鍵列顏色 <",
      "# SetToolBarColor>{HTML顏色}",
      "# > 設定主介面選項顏色 <",
      "# SetMainOptionsColor>{HTML顏色}",
      "# > 讓排程在預定時間指定打開書籍 <",
      "# AutoOpen>[書籍名稱]~[FORMAT-格式=格式化日期(BFD)]",
      "# " + std::string(38, '='),
  };
}

const std::string& data() {
  // Built on the first call and kept from then on, so callers may hold the reference.
  static const std::string text = text::join_crlf(header_lines(version));
  return text;
}

}  // namespace folio::config
