// What the settings window's theme commands decide without a window: the
// colour table, which colour the two colour inputs choose, the extension of a
// picture path and the theme lines written to config.ini.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/line_check.h"
#include "image/picture.h"

namespace folio::settings {

struct ColourRow {
  const char* name;  // as the combo box offers it
  const char* html;  // "#" and 6 lower-case hexadecimal digits
};

// The 17 colours of the table, in table order, from "紅色" to "黑色".
const std::array<ColourRow, 17>& colour_table();
// The names (color_list) and colours (html_color_list) of the table, in order.
std::vector<std::string> color_list();
std::vector<std::string> html_color_list();

// The custom colour: the entry's text with Unicode white space trimmed at both
// ends, when it is "#" and 3 or 6 hexadecimal digits (in the case typed).
struct HexColour {
  bool status_code = false;
  std::optional<std::string> colour;  // set when status_code
};
HexColour get_hex_color(std::string_view custom_text);

// The colour the two inputs choose: a valid custom colour first, else the
// table's colour at `position` (the combo box's current(): 0 to 16, or -1
// when its text names no colour of the table). Nothing when neither chooses.
std::optional<std::string> chosen_colour(std::string_view custom_text, int position);

// The extension of the last component of `path` (after the last "/" or "\"):
// from its last "." to the end, the dot included; empty when the component
// holds no "." but leading ones. "sea.view.JPG" gives ".JPG", "sea" and
// ".png" give "".
std::string file_extension(std::string_view path);

// True when `extension` is one of `readable`, compared exactly (case included).
bool is_listed_extension(std::string_view extension, const std::vector<std::string>& readable);

// The text of the box that refuses a wallpaper file of a listed extension
// that could not be opened as a picture: the file, and why.
std::string unreadable_picture_text(std::string_view path, const image::ImageError& error);
// The same when opening it failed otherwise (memory ran out).
std::string unreadable_picture_text(std::string_view path);

// The commands of the theme lines and their prefixes as the resets delete them.
inline constexpr std::string_view kSetBackground = "SetBackground";
inline constexpr std::string_view kSetBackgroundColor = "SetBackgroundColor";
inline constexpr std::string_view kSetToolBarColor = "SetToolBarColor";
inline constexpr std::string_view kSetMainOptionsColor = "SetMainOptionsColor";

// A theme line: the command, ">{", the value in double quotation marks, "}"
// (the value unchanged), meant to give that value back. The text of
// theme_line("SetToolBarColor", "#FF8800") is SetToolBarColor>{"#FF8800"}.
config::NewLine theme_line(std::string_view command, std::string_view value);
// The prefix a reset deletes lines by: the command and ">".
std::string line_prefix(std::string_view command);

}  // namespace folio::settings
