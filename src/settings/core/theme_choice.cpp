/*
 * Turns theme input into values and messages: a colour from typed text or a table row, a file's
 * extension, and the reason a picture cannot be used. One constant table pairs each shown name
 * with its HTML code. Both list functions walk it in order, so a position in the name list is also
 * a row of the table, which chosen_colour depends on.
 */
#include "settings/core/theme_choice.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "text/utf8.h"
#include "txe.h"

namespace folio::settings {

const std::array<ColourRow, 17>& colour_table() {
  // Reordering rows changes which colour a position stands for.
  static const std::array<ColourRow, 17> table{{
      {"紅色", "#ff0000"},
      {"橙色", "#ff7b00"},
      {"黃色", "#ffea00"},
      {"綠色", "#09ff00"},
      {"藍色", "#001eff"},
      {"紫色", "#6f00ff"},
      {"深藍色", "#0a038a"},
      {"深綠色", "#0a6300"},
      {"暗紅色", "#630000"},
      {"水藍色", "#00a2ff"},
      {"青色", "#00ffea"},
      {"橘黃色", "#ffc800"},
      {"淡粉色", "#ff91fb"},
      {"薄荷綠", "#91ffbf"},
      {"奶白色", "#fff8cc"},
      {"白色", "#ffffff"},
      {"黑色", "#000000"},
  }};
  return table;
}

std::vector<std::string> color_list() {
  std::vector<std::string> out;
  for (const ColourRow& row : colour_table()) out.emplace_back(row.name);
  return out;
}

std::vector<std::string> html_color_list() {
  std::vector<std::string> out;
  for (const ColourRow& row : colour_table()) out.emplace_back(row.html);
  return out;
}

HexColour get_hex_color(std::string_view custom_text) {
  // Text that is not UTF-8 has no colour in it; strip() leaves it whole.
  const std::string_view trimmed = text::strip(custom_text);
  if (!check_text_valid_hex_code(trimmed)) return {};
  return {true, std::string(trimmed)};
}

// A valid typed code wins over the position. Otherwise 0 to 16 picks a row, and a position outside
// that, such as -1, gives nullopt.
std::optional<std::string> chosen_colour(std::string_view custom_text, int position) {
  HexColour custom = get_hex_color(custom_text);
  if (custom.status_code) return custom.colour;
  const auto& table = colour_table();
  if (position < 0 || position >= static_cast<int>(table.size())) return std::nullopt;
  return std::string(table[static_cast<std::size_t>(position)].html);
}

std::string file_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Leading dots belong to the name: ".png" has its first other character at 1 and its last dot at
  // 0, so it has no extension, while "..a.png" gives ".png".
  const std::size_t first_other = name.find_first_not_of('.');
  // Covers a name made of dots only and the empty name after a trailing slash.
  if (first_other == std::string_view::npos) return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < first_other) return {};
  return std::string(name.substr(dot));
}

// The comparison is exact, so ".PNG" does not match a listed ".png".
bool is_listed_extension(std::string_view extension, const std::vector<std::string>& readable) {
  return !extension.empty() && std::find(readable.begin(), readable.end(), extension) != readable.end();
}

namespace {

const char* const kOpeningFailed = "開啟圖片時發生錯誤。";

// A count with its thousands set apart by commas: 268,435,456.
std::string grouped(std::uint64_t count) {
  std::string digits = std::to_string(count);
  // Works from the right so that earlier insertions do not shift later positions: 1234567 becomes
  // 1234,567 and then 1,234,567. The index is signed because a count of one or two digits makes it
  // negative, which ends the loop at once.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::string reason_for(const image::ImageError& error) {
  switch (error.fault()) {
    case image::ImageFault::missing: return "檔案不存在。";
    case image::ImageFault::folder: return "這是一個資料夾，不是圖片檔案。";
    case image::ImageFault::unreadable: return "無法讀取這個檔案，可能是沒有讀取權限。";
    case image::ImageFault::not_a_picture: return "檔案的內容不是圖片，或不是可以讀取的圖片格式。";
    case image::ImageFault::damaged: return "圖片的資料已損毀或不完整。";
    case image::ImageFault::too_large:
      // A pixel limit of 0 in the error is replaced by image::kMaxPixels in the text.
      return "圖片太大(" + grouped(error.declared_width()) + " x " + grouped(error.declared_height()) +
             " 像素)，最多只能讀取 " + grouped(error.pixel_limit() ? error.pixel_limit() : image::kMaxPixels) +
             " 像素、每邊最多 " + grouped(image::kMaxSide) + " 像素的圖片。";
    case image::ImageFault::not_a_file: return "這不是一般的檔案(而是管道或裝置之類)，不能當作圖片讀取。";
    case image::ImageFault::too_much_metadata:
      return "圖片檔案附帶的資料(文字、色彩設定檔、標籤等)太大(" + grouped(error.amount()) + " 位元組)，最多只能讀取 " +
             grouped(error.amount_limit()) + " 位元組。";
    case image::ImageFault::too_many_scans:
      return "這張 JPEG 圖片分成太多次掃描(" + grouped(error.amount()) + " 次以上)，最多只能讀取 " +
             grouped(error.amount_limit()) + " 次掃描的圖片。";
    // Leaves the switch for the general message below, as does a value that matches no case.
    case image::ImageFault::other: break;
  }
  return kOpeningFailed;
}

std::string unreadable_text(std::string_view path, const std::string& reason) {
  return "無法使用這張圖片作為背景:\n" + std::string(path) + "\n\n" + reason;
}

}  // namespace

std::string unreadable_picture_text(std::string_view path, const image::ImageError& error) {
  return unreadable_text(path, reason_for(error));
}

std::string unreadable_picture_text(std::string_view path) { return unreadable_text(path, kOpeningFailed); }

config::NewLine theme_line(std::string_view command, std::string_view value) { return config::theme_line(command, value); }

std::string line_prefix(std::string_view command) { return std::string(command) + ">"; }

}  // namespace folio::settings
