// What the toolkit layer asks of the window manager for the program's
// toplevels beyond tk/window.h (defined in window.cpp and modal.cpp). UI
// thread only.
#pragma once

#include <string>

namespace folio::tk {

// Brings the toplevel `path` forward once it is on the screen, as show()
// does: raised and activated (raised and given the keyboard focus) through
// the window manager, after the windows shown before it.
void activate_when_on_screen(const std::string& path);

// Raises the mapped toplevel `path` and asks the window manager to activate
// it now, as a pager would; nothing for a toplevel not on the screen.
void activate_now(const std::string& path);

// Installed by init() and removed by shutdown(): every toplevel carries the
// process and the machine it belongs to (_NET_WM_PID, WM_CLIENT_MACHINE),
// the main window and every toplevel made later, the toolkit's own dialogs
// included; and a window that comes up by itself (a new window, a box) while
// show() still waits to bring others forward stands in front of them.
void watch_toplevels();
void stop_watching_toplevels();

// Installed by init() and removed by shutdown(): a dialog that holds the
// application's grab (a box, the input dialog, a file dialog) is met
// wherever the user turns to the windows it blocks. A click on one of them,
// or the keyboard focus given to one, brings the dialog forward with the
// focus; a blocked window's close request (its frame's close button, Alt+F4)
// does not close it under the dialog, which comes forward instead.
void watch_modal_dialogs();
void stop_watching_modal_dialogs();

}  // namespace folio::tk
