// The open-book picker and the opening of books. `OpenBook` is the book
// registry and the picker window in one object: the application object builds
// one on the UI thread, and the "OpenBook" function button calls
// open_book_main_window, which re-reads config.ini, refills the list and shows
// the window. The window itself is built at that first call (until then the
// registry works alone and window() names no widget yet). Closing the window
// only hides it.
//
// Opening (start_open_book and the three steps under it) may be called from
// any thread: the notice, every box and the focus change run on the UI thread,
// and a caller on another thread waits until each has closed. Process starts
// and desktop opens run on the caller's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "books/core/book_registry.h"
#include "tk/window.h"
#include "txe.h"

namespace folio {

// What the picker needs of the application object.
struct OpenBookContext {
  // The program folder: the picker's own Textures are built from it.
  std::filesystem::path root_dir;
  // config.ini.
  std::filesystem::path cfg_path;
  // Parses config.ini again without alerts (the application's config_parser
  // with no_alert), refilling this registry.
  std::function<void()> reparse_quietly;
  // The owner of the picker window (the main window's path).
  std::string owner = ".";
};

// A web book's address as it goes to the browser: "http://" is put in front
// of one that names no scheme ("www.example.com", "localhost:8080/x").
std::string address_with_scheme(const std::string& url);

class OpenBook : public books::BookRegistry {
 public:
  // UI thread. Sets up the registry and the picker's own textures and
  // themes; the window follows at the first open_book_main_window. Throws
  // AssetMissingError when the textures table cannot be made.
  explicit OpenBook(OpenBookContext context);
  // Destroys the window, if built, whose commands reach this object (UI
  // thread).
  ~OpenBook();
  OpenBook(const OpenBook&) = delete;
  OpenBook& operator=(const OpenBook&) = delete;

  // The picker's toplevel widget path, fixed at construction (any thread);
  // it names no widget until the window is first shown.
  const std::string& window() const { return window_path_; }

  // ---- the picker (UI thread)

  // Builds the window at the first call; re-reads config.ini, refills the
  // list and shows the window, then returns.
  void open_book_main_window();
  // The list's selection event: shows the chosen book's name. Nothing while
  // the window has not been built.
  void show_selected();
  // The "開啟" button: opens the chosen book. Before the window was built no
  // row is selected.
  void do_open_book();
  // The window manager's close request: hides the window, if built.
  void safe_close();

  // ---- opening (any thread)

  // Opens the book that selected_book_name names at the moment of the call.
  void start_open_book();
  // Sets selected_book_name to `book_name` and opens that book, whatever
  // another thread writes into selected_book_name meanwhile. Callers on other
  // threads (the schedule thread, the command port) use this one.
  void start_open_book(std::optional<std::string> book_name);

  // Starts `exec_path` as a process when it is executable, else opens it with
  // the desktop's default application, as it does a file that turns out to be
  // no program of this system (the start fails with ENOEXEC); failures are
  // shown in boxes.
  void execute_book(const std::string& exec_path);
  // An existing regular file (links followed) that has one of the extensions
  // ".exe", ".bat", ".cmd", ".com" (any case), or that the user may execute
  // and that begins with an ELF header or "#!".
  static bool is_executable(const std::string& file_path);
  // Opens the address (with "http://" in front when it names no scheme, as
  // address_with_scheme gives it) in the default web browser; a failure is
  // not reported.
  void open_website(const std::string& url);

  Textures textures;
  Themes themes;
  bool no_book_available = false;

 private:
  struct Picker;

  void open_named(const std::optional<std::string>& book_name);
  // Builds the hidden window with an empty list.
  void build_window();
  // Refills the rows, the count and the selection label from books_dict.
  void refill();
  // The book that row `index` names, when the row's text still is the name
  // of the book at that position; otherwise the list is refilled from
  // books_dict and nothing is returned.
  std::optional<std::string> book_of_row(int index);
  std::optional<int> selected_row() const;

  OpenBookContext context_;
  const std::string window_path_;
  std::unique_ptr<Picker> picker_;
};

}  // namespace folio
