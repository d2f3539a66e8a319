// The settings window: configuration upkeep, the theme of the main window and
// the program's global actions, in one small window of fixed size. Each call
// builds a new, independent window with colour inputs of its own.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/folioware.h"
#include "main_window/picture_scaling.h"
#include "settings/core/theme_choice.h"
#include "tk/window.h"

namespace folio::settings {

// One settings window's state; its buttons' commands hold it, so it lives as
// long as the window. The commands run on the UI thread.
class SettingsWindow {
 public:
  explicit SettingsWindow(Folioware& app) : app(app) {}

  // Makes the window and its widgets (UI thread).
  void build();

  Folioware& app;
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

// Builds a settings window for `app` and returns it (UI thread).
std::shared_ptr<SettingsWindow> build_settings_window(Folioware& app);

}  // namespace folio::settings
