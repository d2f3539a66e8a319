// The settings window: its layout and the commands of the configuration and
// global groups.
#include "settings/settings_window.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "config/writers.h"
#include "image/picture.h"
#include "platform/launch.h"
#include "qmxextra.h"
#include "runtime/process.h"

namespace folio::settings {

namespace {

const char* const kDebugQuestion =
    "在設定啟動除錯視窗是備用方案，推薦在開啟萬卷匣時傳入參數--debug-mode以獲得更完整的Debug模式"
    "(具體來說是背景模式只能在啟動工具時加入開啟Debug視窗，如是在設定啟動這項功能將不可用)，"
    "您確定要開啟除錯(視窗)模式嗎?";

// The window is 560 x 300 where the toolkit's default font leaves its grid
// room enough; where the font is larger (as on most Linux desktops) it takes
// the size its grid asks for, so no button is cut off.
void fit_to_layout(const tk::Toplevel& window, const tk::Frame& layout) {
  layout.update_idletasks();
  const int width = std::max(560, tk::call({"winfo", "reqwidth", layout.path()}).to_int());
  const int height = std::max(300, tk::call({"winfo", "reqheight", layout.path()}).to_int());
  window.set_geometry(std::to_string(width) + "x" + std::to_string(height));
}

}  // namespace

void SettingsWindow::build() {
  settings = tk::Toplevel(context.owner, {.title = "設定",
                                          .geometry = "560x300",
                                          .icon = context.icon_path,
                                          .resizable = false,
                                          .kind = "settings"});
  settings_layout = tk::Frame(settings.path());
  settings_layout.pack({.side = "top", .fill = "x"});
  for (int row = 0; row < 4; ++row) settings_layout.grid_row(row, {.weight = 1});

  custom_hex_color_var = std::make_unique<tk::Var>();
  color_list = settings::color_list();
  html_color_list = settings::html_color_list();

  // "更換背景圖片" checks the extension against the image library's list:
  // the library (some eighty shared libraries) is loaded meanwhile on a
  // thread of its own, not on the UI thread when the file is chosen.
  try {
    runtime::start_thread("image library", [] { image::init_library(); });
  } catch (const std::system_error&) {
    // Loaded when the list is first needed instead.
  }
}

std::string build_settings_window(SettingsContext context) {
  auto view = std::make_shared<SettingsWindow>(std::move(context));
  view->build();
  const std::string& layout = view->settings_layout.path();

  // The buttons, the labels, the bars, the entry and the combo box in the
  // order of making, which is also the order the keyboard focus takes.
  struct ButtonRow {
    const char* text;
    std::function<void(SettingsWindow&)> command;
    int row;
    int column;
  };
  const ButtonRow buttons[] = {
      {"重置設定檔", [](SettingsWindow& w) { clean_config(w.context.cfg_path, w.settings.path()); }, 1, 1},
      {"更新設定檔", &SettingsWindow::update_settings, 3, 1},
      {"更換背景圖片", &SettingsWindow::change_wallpaper, 1, 3},
      {"重置背景", &SettingsWindow::reset_wallpaper, 1, 4},
      {"更改按鍵條顏色", &SettingsWindow::set_tool_bar_color, 4, 3},
      {"更改背景顏色", &SettingsWindow::change_wallpaper_color, 4, 4},
      {"重置按鍵條顏色", &SettingsWindow::reset_tool_bar_color, 5, 3},
      {"將萬卷匣加入\n系統啟動項",
       [](SettingsWindow& w) { w.context.add_to_startup(w.settings.path()); }, 1, 6},
      {"重啟排程", &SettingsWindow::reset_schedule, 2, 6},
      {"打開工具根目錄", &SettingsWindow::open_root_dir, 3, 6},
      {"編輯設定檔", &SettingsWindow::edit_config, 2, 1},
      {"更改主選項顏色", &SettingsWindow::change_all_main_options_color, 5, 4},
      {"打開除錯視窗", &SettingsWindow::open_debug_window, 4, 6},
      {"掛載網路硬碟", &SettingsWindow::mount_network_disk, 5, 6},
  };
  for (const ButtonRow& b : buttons) {
    // The two-line text sets its button's height itself.
    const bool two_lines = std::string_view(b.text).find('\n') != std::string_view::npos;
    const tk::Button button(layout, {.text = b.text,
                                     .width = 13,
                                     .height = two_lines ? std::nullopt : std::optional<int>(2),
                                     .command = [view, command = b.command] { command(*view); }});
    // The first and the last group keep 10 pixels at their sides, the theme
    // group in the middle 3.
    button.grid({.row = b.row, .column = b.column, .padx = b.column == 1 || b.column == 6 ? 10 : 3, .pady = 8});
  }

  const auto label = [&layout](const char* text, int row, int column, int padx) {
    tk::Label(layout, {.text = text}).grid({.row = row, .column = column, .padx = padx, .pady = 4});
  };
  const auto bar = [&layout](int column) {
    tk::Frame(layout, {.width = 3, .bg = "#999999"})
        .grid({.row = 0, .column = column, .rowspan = 6, .sticky = "ns", .padx = 5});
  };
  label("設定檔", 0, 1, 10);
  bar(2);
  label("主題", 0, 3, 3);
  label("可用顏色列表", 2, 3, 10);
  label("自訂十六進位色碼\n(順位高於可用顏色列表)", 3, 3, 10);
  bar(5);
  label("全域設定", 0, 6, 10);

  view->hex_color_input_box =
      tk::Entry(layout, {.width = 18, .textvariable = view->custom_hex_color_var->name()});
  view->hex_color_input_box.grid({.row = 3, .column = 4, .padx = 3, .pady = 8});
  view->color_box = tk::Combobox(layout, {.values = view->color_list, .width = 15, .state = "normal"});
  view->color_box.grid({.row = 2, .column = 4, .padx = 3, .pady = 8});
  fit_to_layout(view->settings, view->settings_layout);
  return view->settings.path();
}

void SettingsWindow::edit_config() const {
  // A missing config.ini, or a desktop that opens nothing for it, ends the
  // command with the error on standard error.
  platform::open_path(context.cfg_path);
}

void SettingsWindow::update_settings() const {
  if (config::config_updater(context.cfg_path)) {
    tk::show_info("資訊", "更新成功!", settings.path());
  } else {
    tk::show_error("錯誤", "更新設定檔失敗。", settings.path());
  }
}

void SettingsWindow::reset_schedule() const {
  context.restart_schedule_thread([window = settings.path()] {
    // Shown once the restart has returned, also when nothing was restarted.
    tk::post([window] { tk::show_info("資訊", "排程已重新啟動!", window); });
  });
}

void SettingsWindow::open_root_dir() const {
  // The program folder as an absolute path: the working directory is the
  // assets folder, which is not the folder meant.
  platform::open_path(context.root_dir);
}

void SettingsWindow::open_debug_window() const {
  if (context.debug_mode()) {
    context.open_debug_window();
    return;
  }
  if (!tk::ask_yes_no("資訊", kDebugQuestion, settings.path())) return;
  context.start_debug_mode();
  context.open_debug_window();
}

void SettingsWindow::mount_network_disk() const {
  qmx_message_with_timeout("請選擇一個網路硬碟", "資訊", "info", 1200);
  const std::string path = tk::choose_directory(settings.path());
  if (path.empty()) return;
  runtime::start_thread("network-drive", [mount = context.mount_network_drive, path, window = settings.path()] {
    mount(path, window);
  });
}

void clean_config(const std::filesystem::path& cfg_path, const std::string& window) {
  const config::CleanOutcome outcome = config::clean_config(cfg_path);
  tk::BoxRequest box;
  // The box answers the window's action: it belongs to that window while the
  // window exists.
  box.owner = window;
  box.refocus = window;
  if (outcome.cleaned) {
    box.kind = tk::BoxKind::info;
    box.title = "資訊";
    box.text = "清理設定檔成功!";
  } else {
    box.kind = tk::BoxKind::error;
    box.title = "錯誤";
    box.text = "清理設定檔失敗! " + outcome.failure;
  }
  tk::message_box(box);
}

}  // namespace folio::settings
