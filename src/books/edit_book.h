// The book-management window: lists the books and adds, replaces, renames
// and deletes them. Each call builds a new, independent window; its handlers
// share the window's own state, and the caller keeps nothing of it.
#pragma once

#include <functional>
#include <string>

#include "books/core/book_registry.h"

namespace folio::books {

struct EditBookContext {
  // The registry the window works on (the application's OpenBook).
  BookRegistry& registry;
  // The owner of the window (the main window's path).
  std::string owner;
  // The window icon (the application's textures.edit_book_icon).
  std::string icon_path;
  // Parses config.ini again without alerts (config_parser with no_alert).
  std::function<void()> reparse_quietly;
};

// UI thread. Builds and fills the window and returns its path; the window
// lives until the user closes it.
std::string build_edit_book_window(const EditBookContext& context);

}  // namespace folio::books
