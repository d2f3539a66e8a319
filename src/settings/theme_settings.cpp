// The theme commands of the settings window: the wallpaper, the three colours
// and the two resets. Each sets the value in the application's Themes, writes
// or deletes its config.ini lines and shows the change on the main window.
#include <exception>

#include "image/picture.h"
#include "main_window/function_manager.h"
#include "settings/settings_window.h"
#include "text/log.h"
#include "txe.h"

namespace folio::settings {

namespace {

const char* const kWallpaperHint =
    "由於介面工具的限制，主選項按鍵無法使用與主視窗背景圖片相同的背景(只有使用自訂背景圖片時才有這個限制，"
    "背景顏色則沒有)。使用自訂背景圖片時，您可以更改主選項顏色，讓按鍵與背景圖片融為一體。";

}  // namespace

HexColour SettingsWindow::get_hex_color() const { return settings::get_hex_color(custom_hex_color_var->str()); }

std::optional<std::string> SettingsWindow::get_chosen_colour() const {
  const HexColour custom = get_hex_color();
  if (custom.status_code) return custom.colour;
  // The combo box's position, when it names an entry of the table. Nothing
  // chosen gives no colour: the commands then change nothing.
  return chosen_colour({}, color_box.current());
}

// The forced repaint of the main window at its present size.
void SettingsWindow::repaint() const { app.fmr->resize_function_manager(true); }

void SettingsWindow::set_tool_bar_color() const {
  const std::optional<std::string> colour = get_chosen_colour();
  if (!colour) return;
  app.themes->tool_bar_color = *colour;
  app.write_new_line_to_config(theme_line(kSetToolBarColor, *colour));
  repaint();
}

void SettingsWindow::change_wallpaper_color() const {
  const std::optional<std::string> colour = get_chosen_colour();
  if (!colour) return;
  app.themes->main_label_background_color = *colour;
  app.write_new_line_to_config(theme_line(kSetBackgroundColor, *colour));
  repaint();
}

void SettingsWindow::change_all_main_options_color() const {
  const std::optional<std::string> colour = get_chosen_colour();
  if (!colour) return;
  app.write_new_line_to_config(theme_line(kSetMainOptionsColor, *colour));
  app.themes->main_options_background_color = *colour;
  repaint();
}

void SettingsWindow::change_wallpaper() const {
  const std::string path = tk::ask_open_file(settings.path());
  const std::string extension = file_extension(path);
  const auto refuse = [&] {
    settings.message_box({.kind = tk::BoxKind::error, .title = "錯誤", .text = "不支援的圖片格式 " + extension});
  };
  if (!is_listed_extension(extension, image::readable_extensions())) {
    refuse();
    return;
  }
  // The picture is opened before anything is stored: a file that cannot be
  // read would otherwise stay in config.ini and fail every later repaint.
  try {
    image::open_picture(path);
  } catch (const std::exception& e) {
    log_line(std::string("[err]無法開啟背景圖片 ") + e.what());
    refuse();
    return;
  }
  app.themes->fmr_wallpaper_path = path;
  app.write_new_line_to_config(theme_line(kSetBackground, path));
  app.fmr->apply_custom_wallpaper();
  tk::show_info("資訊", "背景圖片更換成功!");
  settings.message_box({.kind = tk::BoxKind::warning, .title = "資訊", .text = kWallpaperHint});
}

void SettingsWindow::reset_wallpaper() const {
  app.delete_match_line_in_config(line_prefix(kSetBackground));
  app.delete_match_line_in_config(line_prefix(kSetBackgroundColor));
  app.delete_match_line_in_config(line_prefix(kSetMainOptionsColor));
  app.restore_fmr_themes();
  settings.message_box({.kind = tk::BoxKind::info, .title = "資訊", .text = "背景重置成功!"});
}

void SettingsWindow::reset_tool_bar_color() const {
  app.delete_match_line_in_config(line_prefix(kSetToolBarColor));
  app.themes->tool_bar_color = app.themes->original_value.tool_bar_color;
  repaint();
  settings.message_box({.kind = tk::BoxKind::info, .title = "資訊", .text = "按鍵條顏色重置成功!"});
}

}  // namespace folio::settings
