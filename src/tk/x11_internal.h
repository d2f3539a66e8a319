// The X11 side of the toolkit's windows, for the toolkit layer's own sources:
// the window that the window manager manages for a toplevel, and a trap for
// the X errors of a few requests. UI thread only. Those sources include
// Xlib's and Tk's headers themselves.
#pragma once

// Xlib's and Tk's types, as their headers declare them.
typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;
typedef struct Tk_Window_* Tk_Window;
typedef struct Tk_ErrorHandler_* Tk_ErrorHandler;

namespace folio::tk {

// Tk's wrapper of the toplevel `toplevel`: the parent of the toplevel's own X
// window, which Tk makes at the first map and the window manager takes on
// (frames, moves, stacks). None while the toplevel has no X window or still
// sits on the root (before its first map), and for a widget that is no
// toplevel: any other widget's parent is just its parent widget's window,
// whose properties and place belong to another window.
Window wrapper_of(Tk_Window toplevel);

// The outermost window around `window` below the root: the window manager's
// frame around a wrapper it reparented, or `window` itself when nobody did.
// None when a query fails (the window is gone).
Window outermost_below_root(Display* display, Window window);

// Traps the X errors that requests on `display` meet while it lives, so that
// Tk reports none of them: `failed()` tells whether one came. The requests'
// errors are all in once their replies are (or the display was synced): an
// error that came later would still be handed to a trap that is gone, so the
// trap syncs when it ends while requests without a reply are outstanding.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Whether an error came; syncs first where requests without a reply are
  // outstanding, so that every request made so far has been answered.
  bool failed();

 private:
  // Waits for the answers to the requests made so far, if any is missing.
  void settle();

  Display* display_;
  Tk_ErrorHandler handler_;
  bool failed_ = false;
};

}  // namespace folio::tk
