// Asset paths, the main window's look, and the colour-code check.
//
// Wiring: the application object builds `textures` and `themes` from the
// program folder right after its window (Textures first: a missing asset
// ends the construction with AssetMissingError, whose what() is the text the
// start-up failure box shows). The application sets its `themes` from what
// each configuration parse reads (set_theme_values), the settings window
// writes them, and the main window reads them. The book picker, the tool bar
// and the debug window build instances of their own, which start from the
// defaults and never see the application's values.
// Everything here runs on the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace folio {

namespace config {
struct ThemeLines;
}

// A listed asset that is neither a file nor a folder. what() is
// "資源 <path> 遺失".
class AssetMissingError : public std::runtime_error {
 public:
  explicit AssetMissingError(const std::string& path);
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

// Absolute paths of the asset files under `root_dir`. The constructor checks
// them in member order and throws AssetMissingError for the first one that
// names nothing; nothing is opened.
class Textures {
 public:
  explicit Textures(const std::filesystem::path& root_dir);

  std::string folioware;
  std::string folioware_picture;
  std::string open_book_picture;
  std::string open_book_icon;
  std::string setting_icon;
  std::string refresh_icon;
  std::string import_icon;
  std::string search_picture;
  std::string search_icon;
  std::string beach_ball_icon;
  std::string transparent;
  std::string download_picture;
  std::string download_icon;
  std::string download_alt_picture;
  std::string download_alt_icon;
  std::string clock_picture;
  std::string clock_icon;
  std::string about_picture;
  std::string about_icon;
  std::string about_no_circle_picture;
  std::string about_no_circle_ico;
  std::string wrench_ico;
  std::string edit_book_icon;
  std::string edit_book_picture;
  std::string ex_picture;
};

// The four values of the main window's look.
struct ThemeValues {
  std::string tool_bar_color;
  std::string main_label_background_color;
  std::string main_options_background_color;
  std::optional<std::string> fmr_wallpaper_path;  // none: no wallpaper

  bool operator==(const ThemeValues&) const = default;
};

// The main window's current look. Each instance starts at the defaults and
// keeps its own copy of them in `original_value` (used by the resets; a
// colour equal to its default counts as not customised).
class Themes : public ThemeValues {
 public:
  // `root_dir` is accepted like Textures takes it; nothing is read from it.
  explicit Themes(const std::filesystem::path& root_dir = {});

  static ThemeValues defaults();

  ThemeValues original_value;
};

// Sets the values that the theme lines of a configuration parse name; the
// others keep theirs.
void set_theme_values(ThemeValues& values, const config::ThemeLines& lines);

// A colour of the look that cannot be used: the command that sets it, the
// value refused and the default that stands in for it.
struct RefusedColour {
  std::string_view command;
  const std::string& value;
  const std::string& fallback;
};

// The one rule for a colour that cannot be used: the look as it is painted,
// each of its three colours that `usable` (the toolkit's colour check)
// refuses replaced by its default (`original_value`). `refused`, when given,
// hears of each such colour, in the order background, tool bar, options.
ThemeValues usable_colours(const Themes& themes, const std::function<bool(const std::string&)>& usable,
                           const std::function<void(const RefusedColour&)>& refused = {});

// Logs one line for each theme colour of `themes` that usable_colours
// replaces, whether the last parse or an earlier one set it: the repaint
// uses the default colour in its place.
void log_unusable_colours(const Themes& themes, const std::function<bool(const std::string&)>& usable);

// True only for "#" followed by exactly 3 or 6 hexadecimal digits of either
// case; nothing is trimmed.
bool check_text_valid_hex_code(std::string_view text);

}  // namespace folio
