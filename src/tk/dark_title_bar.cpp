#include "tk/dark_title_bar.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tk.h>

#include "tk/host_internal.h"

namespace folio::tk {
namespace {

const unsigned char kDark[] = {'d', 'a', 'r', 'k'};

int note_x_error(ClientData data, XErrorEvent*) {
  *static_cast<bool*>(data) = true;
  return 0;  // handled: Tk reports nothing
}

// The wrapper: the parent of the toplevel's own X window, or None while the
// toplevel still sits on the root (Tk makes the wrapper at the first map).
Window wrapper_of(Display* display, Window window) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
  if (children) XFree(children);
  return parent == root ? None : parent;
}

// Sets the property on the wrapper; false when there is none yet or an X call
// failed.
bool mark_wrapper(Tk_Window tkwin) {
  Display* display = Tk_Display(tkwin);
  bool failed = false;
  Tk_ErrorHandler handler = Tk_CreateErrorHandler(display, -1, -1, -1, note_x_error, &failed);
  const Window wrapper = wrapper_of(display, Tk_WindowId(tkwin));
  if (wrapper != None) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, wrapper, &attributes)) failed = true;
    const Atom property = XInternAtom(display, "_GTK_THEME_VARIANT", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, wrapper, property, utf8, 8, PropModeReplace, kDark, sizeof kDark);
    XSync(display, False);
  }
  Tk_DeleteErrorHandler(handler);
  return wrapper != None && !failed;
}

// A toplevel not mapped yet has no wrapper: mark it at the first structure
// event (map, configure) after Tk has moved the toplevel into one.
void on_structure(ClientData data, XEvent* event) {
  auto tkwin = static_cast<Tk_Window>(data);
  if (event->type != DestroyNotify && !mark_wrapper(tkwin)) return;
  Tk_DeleteEventHandler(tkwin, StructureNotifyMask, on_structure, data);
}

}  // namespace

bool set_dark_title_bar(const std::string& toplevel) noexcept {
  try {
    if (!alive() || !on_ui_thread()) return false;
    Tcl_Interp* ip = interp();
    Tk_Window main = Tk_MainWindow(ip);
    Tk_Window tkwin = main ? Tk_NameToWindow(ip, toplevel.c_str(), main) : nullptr;
    if (!tkwin) {
      Tcl_ResetResult(ip);
      return false;
    }
    if (!Tk_IsTopLevel(tkwin)) return false;
    Tk_MakeWindowExist(tkwin);
    if (Tk_WindowId(tkwin) == None) return false;
    if (wrapper_of(Tk_Display(tkwin), Tk_WindowId(tkwin)) == None) {
      Tk_CreateEventHandler(tkwin, StructureNotifyMask, on_structure, tkwin);
      return true;
    }
    return mark_wrapper(tkwin);
  } catch (...) {
    return false;
  }
}

}  // namespace folio::tk
