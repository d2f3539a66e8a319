// What the toolkit layer asks of the window manager for the program's
// toplevels beyond tk/window.h (defined in window.cpp). UI thread only.
#pragma once

#include <string>

namespace folio::tk {

// Installed by init() and removed by shutdown(): every toplevel carries the
// process and the machine it belongs to (_NET_WM_PID, WM_CLIENT_MACHINE),
// the main window and every toplevel made later, the toolkit's own dialogs
// included; and a window that comes up by itself (a new window, a box) while
// show() still waits to bring others forward stands in front of them.
void watch_toplevels();
void stop_watching_toplevels();

}  // namespace folio::tk
