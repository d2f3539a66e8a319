// The schedule editor: lists the books and the schedules (AutoOpen lines)
// and adds, deletes, re-times, re-targets and clears schedules. Each call
// builds a new, independent window; its handlers share the window's own
// state, and the caller keeps nothing of it. Closing the window restarts the
// schedule thread, which is when changed schedules take effect.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "books/core/book_registry.h"
#include "config/auto_open_list.h"

namespace folio::schedule_editor {

struct ScheduleEditorContext {
  // The registry whose books the window lists (the application's OpenBook).
  books::BookRegistry& registry;
  // The schedule texts of the last parse (the application's auto_open_list).
  const config::AutoOpenList& auto_open_list;
  // config.ini, which the add, delete and clear actions rewrite.
  std::filesystem::path cfg_path;
  // The owner of the window (the main window's path).
  std::string owner;
  // The window icon (the application's textures.clock_icon).
  std::string icon_path;
  // Parses config.ini again without alerts (config_parser with no_alert).
  std::function<void()> reparse_quietly;
  // Puts a new line in the place of the line holding a schedule text, then
  // parses with alerts that belong to `window`, the editor
  // (update_schedule_date_to_config). True when a line held the schedule
  // text; read and write failures are thrown.
  std::function<bool(std::string_view schedule_data, std::string_view new_line, const std::string& window)> retime;
  // Names another book in the line holding a schedule text, then parses with
  // alerts that belong to `window`, the editor
  // (update_schedule_date_target_book_to_config). True when a line held the
  // schedule text; read and write failures are thrown.
  std::function<bool(std::string_view schedule_data, std::string_view book_name, const std::string& window)> retarget;
  // Restarts the schedule thread (reset_schedule_thread); blocks about a second.
  std::function<void()> restart_schedule_thread;
};

// UI thread. Builds and fills the window, warns about schedules whose book
// is missing, and returns the window's path; the window lives until the user
// closes it.
std::string build_schedule_editor_window(const ScheduleEditorContext& context);

}  // namespace folio::schedule_editor
