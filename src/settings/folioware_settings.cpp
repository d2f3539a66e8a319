// The application object's settings and about windows, the restore of the
// canvas look.

#include "app/folioware.h"
#include "config/header.h"
#include "main_window/function_manager.h"
#include "settings/about_window.h"
#include "settings/settings_window.h"
#include "tk/themed.h"
#include "txe.h"

namespace folio {

void Folioware::settings_window() { settings::build_settings_window(*this); }

void Folioware::about_window() {
  settings::build_about_window({.owner = window,
                                .icon = textures->about_no_circle_ico,
                                .picture = textures->folioware_picture,
                                .links_icon = textures->folioware,
                                .version = std::string(config::version)});
}

// The canvas is painted once, by the forced repaint at the end: no nested
// update runs while the values change, so no other event (a second press, a
// resize) comes in between.
void Folioware::restore_fmr_themes() {
  themes->main_label_background_color = themes->original_value.main_label_background_color;
  themes->fmr_wallpaper_path = themes->original_value.fmr_wallpaper_path;
  themes->main_options_background_color = themes->original_value.main_options_background_color;
  fmr->delete_all();
  fmr->image.reset();
  fmr->configure({.bg = themes->main_label_background_color});
  for (const std::string& path : btn_list) {
    if (auto button = tk::ThemedButton::at(path)) {
      button->configure({.bg_color = themes->main_options_background_color,
                         .fg_color = themes->main_options_background_color});
    }
  }
  fmr->resize_function_manager(true);
}

}  // namespace folio
