#include "tk/x11_internal.h"

#include <X11/Xlib.h>
#include <tk.h>

namespace folio::tk {
namespace {

int note_x_error(ClientData data, XErrorEvent*) {
  *static_cast<bool*>(data) = true;
  return 0;  // handled: Tk reports nothing
}

// The parent of `window`, or None when the query fails; `root` is set too.
Window parent_of(Display* display, Window window, Window& root) {
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  root = None;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
  if (children) XFree(children);
  return parent;
}

}  // namespace

Window wrapper_of(Tk_Window toplevel) {
  if (!toplevel || !Tk_IsTopLevel(toplevel) || Tk_WindowId(toplevel) == None) return None;
  Window root = None;
  const Window parent = parent_of(Tk_Display(toplevel), Tk_WindowId(toplevel), root);
  return parent == root ? None : parent;
}

Window outermost_below_root(Display* display, Window window) {
  Window outer = window;
  for (;;) {
    Window root = None;
    const Window parent = parent_of(display, outer, root);
    if (parent == None && root == None) return None;  // the query failed
    if (parent == root || parent == None) return outer;
    outer = parent;
  }
}

XErrorTrap::XErrorTrap(Display* display)
    : display_(display), handler_(Tk_CreateErrorHandler(display, -1, -1, -1, note_x_error, &failed_)) {}

XErrorTrap::~XErrorTrap() {
  settle();
  Tk_DeleteErrorHandler(handler_);
}

void XErrorTrap::settle() {
  // Every request up to the last one read has been answered, its error
  // included.
  if (LastKnownRequestProcessed(display_) + 1 < NextRequest(display_)) XSync(display_, False);
}

bool XErrorTrap::failed() {
  settle();
  return failed_;
}

}  // namespace folio::tk
