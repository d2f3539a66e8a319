// What the toolkit layer's own sources (and tests that look below it) use of
// the host beyond tk/host.h: the interpreter itself, for calls into Tcl's and
// Tk's C interfaces. Those sources include Tcl's or Tk's header themselves.
#pragma once

#include "tk/host.h"

namespace folio::tk {

// The interpreter. Every toolkit call goes through here: it throws TclError
// when the toolkit is not running, and in a build for tests or debugging
// (FOLIOWARE_UI_THREAD_CHECK) it ends the process with a message on standard
// error when called off the UI thread.
Tcl_Interp* interp();

}  // namespace folio::tk
