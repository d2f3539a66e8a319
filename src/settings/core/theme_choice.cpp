#include "settings/core/theme_choice.h"

#include <algorithm>

#include "text/utf8.h"
#include "txe.h"

namespace folio::settings {

const std::array<ColourRow, 17>& colour_table() {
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
  const std::size_t first_other = name.find_first_not_of('.');
  if (first_other == std::string_view::npos) return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < first_other) return {};
  return std::string(name.substr(dot));
}

bool is_listed_extension(std::string_view extension, const std::vector<std::string>& readable) {
  return !extension.empty() && std::find(readable.begin(), readable.end(), extension) != readable.end();
}

config::NewLine theme_line(std::string_view command, std::string_view value) { return config::theme_line(command, value); }

std::string line_prefix(std::string_view command) { return std::string(command) + ">"; }

}  // namespace folio::settings
