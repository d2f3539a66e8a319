// What the toolkit layer's own sources (and tests that look below it) use of
// the host beyond tk/host.h: the interpreter itself, for calls into Tcl's and
// Tk's C interfaces, and the Tk window behind a widget's path. Those sources
// include Tcl's or Tk's header themselves.
#pragma once

#include <string_view>

#include "tk/host.h"

// Tk's handle on a window, as tk.h declares it.
typedef struct Tk_Window_* Tk_Window;

namespace folio::tk {

// The interpreter. Every toolkit call goes through here: it throws TclError
// when the toolkit is not running, and in a build for tests or debugging
// (FOLIOWARE_UI_THREAD_CHECK) it ends the process with a message on standard
// error when called off the UI thread.
Tcl_Interp* interp();

// The Tk window of the widget `path`; nullptr when there is no such widget
// or the toolkit has no main window (any more). A path that names nothing
// leaves no error message in the interpreter's result. UI thread only.
Tk_Window tk_window_of(std::string_view path);

}  // namespace folio::tk
