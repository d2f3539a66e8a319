// The toolkit's standard folder and file dialogs, and the seam through which
// tests answer them. Each shows Tk's own modal dialog and waits for it in a
// nested event loop. The first argument is the window that asks: the dialog
// is its child, stands above it (a transient window of it) and takes the
// focus, so it never opens behind the window it freezes. Typing goes to the
// dialog's entry at once, with or without a window manager; afterwards the
// keyboard goes back as after a box (tk/focus_back.h). UI thread only.
//
//   const std::string folder = tk::choose_directory(window.path());
//   if (folder.empty()) return;  // cancelled
//   const std::string file = tk::ask_save_file(window.path(), {.defaultextension = ".txt"});
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::tk {

struct DirectoryRequest {
  // Each left empty leaves the toolkit's default: no title, the current
  // folder.
  std::string title;
  std::string initialdir;
};

struct FileRequest {
  // As for DirectoryRequest.
  std::string title;
  std::string initialdir;
  // Added to a typed file name without one (the save dialog only).
  std::string defaultextension;
};

// `parent` names the window that asks (any widget of it); when that window
// is gone, the main window stands in.

// Shows the folder dialog and waits for it; the chosen folder, or the empty
// text when the user cancelled.
std::string choose_directory(std::string_view parent, const DirectoryRequest& request = {});
// The open dialog (tk_getOpenFile): one existing file, or the empty text.
std::string ask_open_file(std::string_view parent, const FileRequest& request = {});
// The save dialog (tk_getSaveFile): a file name to write, or the empty text.
std::string ask_save_file(std::string_view parent, const FileRequest& request = {});

// The test seam: an answer scripted with answer_next() is taken by the next
// dialog of any kind, which is then not displayed ("" answers as a cancel).
// Every dialog is recorded.
namespace dialog_seam {

enum class Kind { directory, open_file, save_file };

struct Shown {
  Kind kind;
  std::string parent;   // as the caller named it
  FileRequest request;  // a folder dialog's has no defaultextension
};

void answer_next(std::string path);
// The dialogs shown so far, scripted ones included.
std::vector<Shown> shown();
void clear();

}  // namespace dialog_seam

}  // namespace folio::tk
