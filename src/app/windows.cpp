// The application object's entries to the feature windows: each builds the
// window's context from the object's members and builds a new window; and
// the restore of the canvas look.
#include "app/folioware.h"
#include "app/function_manager.h"
#include "app/program.h"
#include "books/edit_book.h"
#include "books/open_book.h"
#include "caching/cache_window.h"
#include "config/header.h"
#include "diagnostics/debug_window.h"
#include "schedule_editor/schedule_editor.h"
#include "search/search_window.h"
#include "settings/about_window.h"
#include "settings/settings_window.h"
#include "tk/themed.h"
#include "txe.h"

namespace folio {

// The folio:: prefix picks the free function; without it the name would find this member, which
// takes no argument. The pointer is lent, and debug_window keeps ownership.
void Folioware::open_debug_window() { folio::open_debug_window(debug_window.get()); }

// The callback holds `this`, as do those of the windows below, so the application object must
// outlive whatever keeps them.
void Folioware::edit_book() {
  books::build_edit_book_window({.registry = *OpenBook,
                                 .owner = window,
                                 .icon_path = textures->edit_book_icon,
                                 .reparse_quietly = [this] { config_parser(true); }});
}

// Both edit callbacks pass the editor's path on as the owner of the configuration's alerts, so
// these belong to the editor and not to the main window. The restart goes through the off-thread
// variant because restarting can sleep while it waits.
void Folioware::schedule_editor_window() {
  schedule_editor::build_schedule_editor_window({
      .registry = *OpenBook,
      .auto_open_list = auto_open_list,
      .cfg_path = app::cfg_path(),
      .owner = window,
      .icon_path = textures->clock_icon,
      .reparse_quietly = [this] { config_parser(true); },
      .retime =
          [this](std::string_view schedule_data, std::string_view new_line, const std::string& editor) {
            // The answer is the found flag alone, and the result of the update is dropped. If the
            // flag is set but the update returns false, this gives true where the retarget
            // callback gives false.
            bool found = false;
            update_schedule_date_to_config(schedule_data, new_line, &found, editor);
            return found;
          },
      .retarget =
          [this](std::string_view schedule_data, std::string_view book_name, const std::string& editor) {
            // The update must stay left of `&&`: it is what sets the flag. With the operands
            // swapped, the flag would still be false and the rewrite would be skipped.
            bool found = false;
            return update_schedule_date_target_book_to_config(schedule_data, book_name, &found, editor) && found;
          },
      .restart_schedule_thread = [this] { reset_schedule_thread_off_ui_thread(); },
  });
}

// Debug mode is handed over as a function, not a value, so a window already open sees the change
// when the settings window turns it on.
void Folioware::fsu_search_book() {
  search::build_search_window({.registry = *OpenBook,
                               .owner = window,
                               .icon_path = textures->search_icon,
                               .debug_mode = [this] { return debug_mode; },
                               .reparse_quietly = [this] { config_parser(true); },
                               .keep_job = [this](std::shared_ptr<jobs::TreeJob> job) {
                                 // Storing the job drops this object's share in the previous
                                 // search; that job lives on only while something else shares it.
                                 MainSearchThread = std::move(job);
                               }});
}

void Folioware::cache_book() {
  caching::build_cache_window({.owner = window,
                               .icon_path = textures->download_alt_icon,
                               .debug_mode = [this] { return debug_mode; },
                               .keep_job = [this](std::shared_ptr<jobs::TreeJob> job) {
                                 // Copy jobs have a member of their own, so starting one does not
                                 // release the search job kept by the search window.
                                 MainCopyThread = std::move(job);
                               }});
}

void Folioware::do_cache(const std::string& source_folder, const std::string& cache_folder,
                         const std::string& window_path) {
  caching::make_cache_folder_and_close(source_folder, cache_folder, window_path);
}

// Themes and canvas are dereferenced here, so both must exist before this is called; main()
// likewise uses them before it makes the settings button.
void Folioware::settings_window() {
  settings::build_settings_window({
      .owner = window,
      .icon_path = textures->folioware,
      .root_dir = app::root_dir(),
      .cfg_path = app::cfg_path(),
      .themes = *themes,
      .canvas = *fmr,
      .restore_fmr_themes = [this] { restore_fmr_themes(); },
      .add_to_startup = [this](const std::string& owner) { add_folioware_to_background_program(owner); },
      .restart_schedule_thread = [this](std::function<void()> done) {
        // `done` normally runs on the restart thread, after the restart, so it must not assume the
        // UI thread. Without a background run it is called on the caller's thread before this
        // returns.
        reset_schedule_thread_off_ui_thread(std::move(done));
      },
      .mount_network_drive = [](const std::string& path, const std::string& owner) {
        mount_network_drive(path, owner);
      },
      .debug_mode = [this] { return debug_mode; },
      .start_debug_mode =
          [this] {
            // The flag is set before the window object is built. On a repeated call the new object
            // is made first, and the assignment then destroys the old one.
            debug_mode = true;
            debug_window = std::make_unique<KDebugWindow>(window, app::root_dir());
          },
      .open_debug_window = [this] { open_debug_window(); },
  });
}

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
  // The themes are restored first because the canvas and button colours below are read from them;
  // original_value is only read, so the restore can be repeated.
  themes->main_label_background_color = themes->original_value.main_label_background_color;
  themes->fmr_wallpaper_path = themes->original_value.fmr_wallpaper_path;
  themes->main_options_background_color = themes->original_value.main_options_background_color;
  // The canvas is emptied before its picture is released, and the background is set after both.
  fmr->delete_all();
  fmr->image.reset();
  fmr->configure({.bg = themes->main_label_background_color});
  // The list holds the paths of the six function buttons recorded by main(), not those of the tool
  // bar. A path that no longer yields a button is skipped.
  for (const std::string& path : btn_list) {
    if (auto button = tk::ThemedButton::at(path)) {
      button->configure({.bg_color = themes->main_options_background_color,
                         .fg_color = themes->main_options_background_color});
    }
  }
  fmr->resize_function_manager(true);
}

}  // namespace folio
