// Where the keyboard goes back to once a box or a dialog has closed: to the
// window that waited for it, unless another window of the program came up
// over that window meanwhile (the main window shown again by a second start
// or the tray, a window that showed itself). The keys then go to the window
// the user sees on top, not to one hidden under it. A window that already
// stood over it when the box opened changes nothing: without a window
// manager, a window the user types in may well lie under another. UI thread
// only.
//
//   const std::string folder = tk::choose_directory(window.path());
//   tk::focus_back(window.path());
#pragma once

#include <string>
#include <string_view>

namespace folio::tk {

// Marks the time a box or dialog waits for the user: the program's windows
// are noted as they stand when it opens, and the focus moves while it is
// open and after it has closed (until the next one opens) look at what came
// up over a window since. The boxes and file dialogs of tk/ make one.
class KeyboardWait {
 public:
  KeyboardWait();
  ~KeyboardWait();
  KeyboardWait(const KeyboardWait&) = delete;
  KeyboardWait& operator=(const KeyboardWait&) = delete;
};

// The widget that takes the keyboard back for `widget`: `widget` itself,
// unless a window of the program that was not above `widget`'s window when
// the last box or dialog opened now stands above it and over it; then the
// widget that last had the keyboard in the program's window on top. Windows
// under the toplevel `closing` (a box on its way out) count as gone. Empty
// for a widget that has gone.
std::string keyboard_back_to(std::string_view widget, std::string_view closing = {});

// Gives the keyboard back by force (the user was working in the program)
// to `window`, any widget of it, or to the window on top that came over it
// (keyboard_back_to). Nothing for a window that has gone.
void focus_back(std::string_view window);

}  // namespace folio::tk
