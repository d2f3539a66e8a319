// The theme commands of the settings window: the wallpaper, the three colours
// and the two resets. Each sets the value in the application's Themes, writes
// or deletes its config.ini lines and shows the change on the main window.
#include <cstdint>
#include <exception>

#include "config/writers.h"
#include "image/picture.h"
#include "main_window/button_canvas.h"
#include "main_window/picture_scaling.h"
#include "runtime/log.h"
#include "settings/settings_window.h"
#include "txe.h"

namespace folio::settings {

namespace {

const char* const kWallpaperHint =
    "由於介面工具的限制，主選項按鍵無法使用與主視窗背景圖片相同的背景(只有使用自訂背景圖片時才有這個限制，"
    "背景顏色則沒有)。使用自訂背景圖片時，您可以更改主選項顏色，讓按鍵與背景圖片融為一體。";

const char* const kUnstorablePath =
    "無法使用此背景圖片! 圖片的路徑含有設定檔無法保存的字元(如 \">\" 或引號)，請將圖片改名或移到其他資料夾後再試一次。";

// The wallpaper choices made in any settings window, and the resets, so far:
// a picture opened for an older one is dropped. UI thread only.
std::uint64_t wallpaper_choices = 0;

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
void SettingsWindow::repaint() const { context.canvas.resize_function_manager(true); }

void SettingsWindow::set_tool_bar_color() const {
  const std::optional<std::string> colour = get_chosen_colour();
  if (!colour) return;
  context.themes.tool_bar_color = *colour;
  config::write_new_line_to_config(context.cfg_path, theme_line(kSetToolBarColor, *colour));
  repaint();
}

void SettingsWindow::change_wallpaper_color() const {
  const std::optional<std::string> colour = get_chosen_colour();
  if (!colour) return;
  context.themes.main_label_background_color = *colour;
  config::write_new_line_to_config(context.cfg_path, theme_line(kSetBackgroundColor, *colour));
  repaint();
}

void SettingsWindow::change_all_main_options_color() const {
  const std::optional<std::string> colour = get_chosen_colour();
  if (!colour) return;
  config::write_new_line_to_config(context.cfg_path, theme_line(kSetMainOptionsColor, *colour));
  context.themes.main_options_background_color = *colour;
  repaint();
}

void SettingsWindow::change_wallpaper() const {
  const std::string path = tk::ask_open_file(settings.path());
  const std::string extension = file_extension(path);
  if (!is_listed_extension(extension, image::readable_extensions())) {
    settings.message_box({.kind = tk::BoxKind::error, .title = "錯誤", .text = "不支援的圖片格式 " + extension});
    return;
  }
  // A path that config.ini cannot give back as it is (a ">", a quotation
  // mark) is neither stored nor shown.
  if (!config::reads_back(theme_line(kSetBackground, path))) {
    settings.message_box({.kind = tk::BoxKind::error, .title = "錯誤", .text = kUnstorablePath});
    return;
  }
  // The picture is opened before anything is stored (a file that cannot be
  // read would otherwise stay in config.ini and fail every later repaint),
  // off the UI thread and at the canvas's size, so the windows keep
  // answering while a large one is read. The rest follows once it is open.
  const std::uint64_t choice = ++wallpaper_choices;
  main_window::open_wallpaper_off_ui_thread(
      path, context.canvas.width, context.canvas.height, settings.path(),
      [self = shared_from_this(), path, choice](main_window::OpenedWallpaper opened, std::exception_ptr error) {
        self->wallpaper_opened(path, choice, std::move(opened), error);
      });
}

// Runs while the window exists (the step is posted to it); the step holds
// the window's state, which outlives a window destroyed while a box waits.
void SettingsWindow::wallpaper_opened(const std::string& path, std::uint64_t choice,
                                      main_window::OpenedWallpaper opened, std::exception_ptr error) const {
  if (choice != wallpaper_choices) return;  // another picture was chosen since, or the wallpaper reset
  if (error) {
    std::string text = unreadable_picture_text(path);
    try {
      std::rethrow_exception(error);
    } catch (const image::ImageError& e) {
      log_line(std::string("[err]無法開啟背景圖片 ") + e.what());
      text = unreadable_picture_text(path, e);
    } catch (const std::exception& e) {
      log_line(std::string("[err]無法開啟背景圖片 ") + e.what());
    }
    settings.message_box({.kind = tk::BoxKind::error, .title = "錯誤", .text = text});
    return;
  }
  context.canvas.take_wallpaper(std::move(opened));
  context.themes.fmr_wallpaper_path = path;
  config::write_new_line_to_config(context.cfg_path, theme_line(kSetBackground, path));
  context.canvas.apply_custom_wallpaper();
  tk::show_info("資訊", "背景圖片更換成功!", settings.path());
  if (!settings.exists()) return;  // closed, or the program ended, meanwhile
  settings.message_box({.kind = tk::BoxKind::warning, .title = "資訊", .text = kWallpaperHint});
}

void SettingsWindow::reset_wallpaper() const {
  ++wallpaper_choices;  // a picture still being opened is not taken after it
  config::delete_match_line_in_config(context.cfg_path, line_prefix(kSetBackground));
  config::delete_match_line_in_config(context.cfg_path, line_prefix(kSetBackgroundColor));
  config::delete_match_line_in_config(context.cfg_path, line_prefix(kSetMainOptionsColor));
  context.restore_fmr_themes();
  settings.message_box({.kind = tk::BoxKind::info, .title = "資訊", .text = "背景重置成功!"});
}

void SettingsWindow::reset_tool_bar_color() const {
  config::delete_match_line_in_config(context.cfg_path, line_prefix(kSetToolBarColor));
  context.themes.tool_bar_color = context.themes.original_value.tool_bar_color;
  repaint();
  settings.message_box({.kind = tk::BoxKind::info, .title = "資訊", .text = "按鍵條顏色重置成功!"});
}

}  // namespace folio::settings
