/*
 * Turns a root folder into the full paths of the program's pictures, and settles which theme
 * colours are used. One table drives both the filling and the existence test of the paths, so a
 * constructed Textures had every file in place at that moment. Theme values start from built-in
 * defaults, are overwritten by the configuration lines that are present, and are tested for
 * usability only when usable_colours is called. That last step works on a copy, so the configured
 * values survive a refusal.
 */
#include "txe.h"

#include <array>

#include "config/config_parser.h"
#include "runtime/log.h"

namespace folio {

AssetMissingError::AssetMissingError(const std::string& path)
    : std::runtime_error("資源 " + path + " 遺失"), path_(path) {}

namespace {

namespace fs = std::filesystem;

// The member pointer lets one loop fill and test the fields, so a new picture needs a row here to
// get a path at all.
struct AssetRow {
  std::string Textures::*member;
  const char* name;
  bool under_assets;  // joined as root/"assets"/name; otherwise root/name
};

// Member order is the order of the existence test.
constexpr std::array<AssetRow, 25> kAssets{{
    {&Textures::folioware, "assets/folioware.ico", false},
    {&Textures::folioware_picture, "assets/folioware.png", false},
    {&Textures::open_book_picture, "open_book.png", true},
    {&Textures::open_book_icon, "open_book.ico", true},
    {&Textures::setting_icon, "settings_icon.png", true},
    {&Textures::refresh_icon, "refresh.png", true},
    {&Textures::import_icon, "download2.png", true},
    {&Textures::search_picture, "search.png", true},
    {&Textures::search_icon, "search.ico", true},
    {&Textures::beach_ball_icon, "beach_ball.png", true},
    {&Textures::transparent, "transparent.png", true},
    {&Textures::download_picture, "download.png", true},
    {&Textures::download_icon, "download.ico", true},
    {&Textures::download_alt_picture, "download2.png", true},
    {&Textures::download_alt_icon, "download2.ico", true},
    {&Textures::clock_picture, "clock.png", true},
    {&Textures::clock_icon, "clock.ico", true},
    {&Textures::about_picture, "about.png", true},
    {&Textures::about_icon, "about.ico", true},
    {&Textures::about_no_circle_picture, "about_no_circle.png", true},
    {&Textures::about_no_circle_ico, "about_no_circle.ico", true},
    {&Textures::wrench_ico, "wrench.ico", true},
    {&Textures::edit_book_icon, "edit_book.ico", true},
    {&Textures::edit_book_picture, "edit_book.png", true},
    {&Textures::ex_picture, "ex.png", true},
}};

// A file or a folder (after following links) stands at `path`.
bool names_something(const std::string& path) {
  // With the error_code overload a path that cannot be examined counts as absent instead of
  // throwing filesystem_error.
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

// Throws AssetMissingError for the first absent file in table order; later ones are not looked at.
Textures::Textures(const fs::path& root_dir) {
  for (const auto& row : kAssets) {
    // With root "/opt/f", "refresh.png" becomes "/opt/f/assets/refresh.png"; the first two rows
    // carry "assets/" in their name and join the root directly.
    this->*row.member = (row.under_assets ? root_dir / "assets" / row.name : root_dir / row.name).string();
  }
  for (const auto& row : kAssets) {
    if (!names_something(this->*row.member)) throw AssetMissingError(this->*row.member);
  }
}

ThemeValues Themes::defaults() {
  ThemeValues v;
  v.tool_bar_color = "#ffe05e";
  v.main_label_background_color = "#fff8db";
  // Copied once: a later change of the background colour alone leaves the options colour at
  // "#fff8db".
  v.main_options_background_color = v.main_label_background_color;
  return v;
}

// The defaults are built twice so that original_value keeps the fallbacks while the inherited
// fields are overwritten.
Themes::Themes(const fs::path&) : ThemeValues(defaults()), original_value(defaults()) {}

// An absent line keeps the value already there. Colours are stored untested.
void set_theme_values(ThemeValues& values, const config::ThemeLines& lines) {
  if (lines.background_color) values.main_label_background_color = *lines.background_color;
  if (lines.wallpaper) values.fmr_wallpaper_path = *lines.wallpaper;
  if (lines.tool_bar_color) values.tool_bar_color = *lines.tool_bar_color;
  if (lines.main_options_color) values.main_options_background_color = *lines.main_options_color;
}

ThemeValues usable_colours(const Themes& themes, const std::function<bool(const std::string&)>& usable,
                           const std::function<void(const RefusedColour&)>& refused) {
  const struct {
    std::string_view command;
    std::string ThemeValues::*field;
  } colours[] = {
      {"SetBackgroundColor", &ThemeValues::main_label_background_color},
      {"SetToolBarColor", &ThemeValues::tool_bar_color},
      {"SetMainOptionsColor", &ThemeValues::main_options_background_color},
  };
  // Copies just the ThemeValues part; the wallpaper path passes through untested.
  ThemeValues shown = themes;
  for (const auto& c : colours) {
    const std::string& value = themes.*c.field;
    if (usable(value)) continue;
    // A refused tool bar colour becomes "#ffe05e" here; the fallback itself is not put to
    // `usable`.
    shown.*c.field = themes.original_value.*c.field;
    if (refused) refused({c.command, value, themes.original_value.*c.field});
  }
  return shown;
}

void log_unusable_colours(const Themes& themes, const std::function<bool(const std::string&)>& usable) {
  // The returned colours are dropped, as only the callback's log lines matter here.
  usable_colours(themes, usable, [](const RefusedColour& colour) {
    log_line("[CFGParser]" + std::string(colour.command) + " 的顏色 \"" + colour.value + "\" 無效，改用預設顏色 " +
             colour.fallback);
  });
}

bool check_text_valid_hex_code(std::string_view text) {
  if (text.empty() || text.front() != '#') return false;
  // Counts the '#': "#fff" has 4 and "#ffe05e" has 7, while "#ffff" has 5 and fails.
  if (text.size() != 4 && text.size() != 7) return false;
  for (char c : text.substr(1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace folio
