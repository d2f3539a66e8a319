// The settings window: configuration upkeep, the theme of the main window and
// the program's global actions, in one small window of fixed size. Each call
// builds a new, independent window with colour inputs of its own.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main_window/picture_scaling.h"
#include "settings/core/theme_choice.h"
#include "tk/window.h"

namespace folio {
class Themes;
namespace main_window {
class ButtonCanvas;
}
}  // namespace folio

namespace folio::settings {

struct SettingsContext {
  // The owner of the window (the main window's path).
  std::string owner;
  // The window icon (the application's textures.folioware).
  std::string icon_path;
  // The program folder, which "打開工具根目錄" opens.
  std::filesystem::path root_dir;
  // config.ini: "編輯設定檔" opens it, the configuration group and the theme
  // commands rewrite it.
  std::filesystem::path cfg_path;
  // The main window's look that the theme commands change (the
  // application's themes).
  Themes& themes;
  // The function-button canvas that shows it (the application's fmr).
  main_window::ButtonCanvas& canvas;
  // Puts the wallpaper, the background colour and the option colour back to
  // their defaults and repaints the canvas (restore_fmr_themes).
  std::function<void()> restore_fmr_themes;
  // Writes the start-up entry between its boxes; `window` takes the focus
  // back (add_folioware_to_background_program). Throws when it cannot.
  std::function<void(const std::string& window)> add_to_startup;
  // Restarts the schedule thread on a thread of its own, then runs `done`
  // on that thread (the restart blocks about a second).
  std::function<void(std::function<void()> done)> restart_schedule_thread;
  // Maps the network folder `path` to a drive letter, its box belonging to
  // `window` (mount_network_drive). Called on a thread of its own.
  std::function<void(const std::string& path, const std::string& window)> mount_network_drive;
  // Whether debug mode is on, read at each press of "打開除錯視窗".
  std::function<bool()> debug_mode;
  // Switches debug mode on and makes the debug window, which captures the
  // output from then on.
  std::function<void()> start_debug_mode;
  // Shows the debug window (open_debug_window).
  std::function<void()> open_debug_window;
};

// One settings window's state; its buttons' commands hold it, so it lives as
// long as the window, and a step that goes on after a box of its own holds it
// too (the window may be destroyed while the box waits). The commands run on
// the UI thread.
class SettingsWindow : public std::enable_shared_from_this<SettingsWindow> {
 public:
  explicit SettingsWindow(SettingsContext context) : context(std::move(context)) {}

  // Makes the window and its widgets (UI thread).
  void build();

  const SettingsContext context;
  tk::Toplevel settings;
  tk::Frame settings_layout;
  std::unique_ptr<tk::Var> custom_hex_color_var;
  std::vector<std::string> color_list;
  std::vector<std::string> html_color_list;
  tk::Combobox color_box;
  tk::Entry hex_color_input_box;

  // ---- configuration and global commands (settings_window.cpp)
  void edit_config() const;
  void update_settings() const;
  // The schedule restart blocks for a second: it runs on a thread of its
  // own, and the box follows on the UI thread once it has returned.
  void reset_schedule() const;
  void open_root_dir() const;
  void open_debug_window() const;
  // The notice and the folder dialog on the UI thread; the mapping, which
  // starts up to 26 processes one after the other, on a thread of its own.
  void mount_network_disk() const;

  // ---- theme commands (theme_settings.cpp)
  // The custom colour of the entry (settings/core/theme_choice.h).
  HexColour get_hex_color() const;
  // The colour the window's inputs choose: a valid custom colour first, else
  // the colour of the table entry the combo box names; nothing otherwise.
  std::optional<std::string> get_chosen_colour() const;
  // The file dialog, then the picture opened off the UI thread; what follows
  // (stored, drawn, confirmed, or refused with a box) once it is open.
  void change_wallpaper() const;
  void change_wallpaper_color() const;
  void set_tool_bar_color() const;
  void change_all_main_options_color() const;
  void reset_wallpaper() const;
  void reset_tool_bar_color() const;

 private:
  void repaint() const;
  void wallpaper_opened(const std::string& path, std::uint64_t choice, main_window::OpenedWallpaper opened,
                        std::exception_ptr error) const;
};

// Builds a new settings window and returns its path; the window's state
// lives as long as the window (UI thread).
std::string build_settings_window(SettingsContext context);

// "重置設定檔": replaces config.ini by a bare header (config::clean_config),
// then confirms it or reports the failure in a box that belongs to `window`
// (a widget path), which takes the focus back by force afterwards. The
// application object's clean_config too. UI thread.
void clean_config(const std::filesystem::path& cfg_path, const std::string& window);

}  // namespace folio::settings
