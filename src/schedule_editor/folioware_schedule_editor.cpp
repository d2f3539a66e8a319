// The application object's entry to the schedule editor.
#include "app/folioware.h"
#include "app/program.h"
#include "books/open_book.h"
#include "schedule_editor/schedule_editor.h"
#include "txe.h"

namespace folio {

// Connects the editor to this object. The callbacks capture `this` and run long after this call
// has returned, so the object must outlive the window.
void Folioware::schedule_editor_window() {
  schedule_editor::build_schedule_editor_window({
      .registry = *OpenBook,
      .auto_open_list = auto_open_list,
      .cfg_path = app::cfg_path(),
      .owner = window,
      .icon_path = textures->clock_icon,
      .reparse_quietly = [this] { config_parser(true); },
      .retime =
          [this](std::string_view schedule_data, std::string_view new_line) {
            // Starts false, so the editor is told that nothing was changed unless the update
            // reports a matching line.
            bool found = false;
            update_schedule_date_to_config(schedule_data, new_line, &found);
            return found;
          },
      .retarget =
          [this](std::string_view schedule_data, std::string_view book_name) {
            bool found = false;
            // The left side of && runs first, so `found` is read after the call has set it; both
            // must be true for success.
            return update_schedule_date_target_book_to_config(schedule_data, book_name, &found) && found;
          },
      .restart_schedule_thread = [this] { reset_schedule_thread_off_ui_thread(); },
  });
}

}  // namespace folio
