#include "tk/dark_title_bar.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tk.h>

#include "tk/host_internal.h"
#include "tk/x11_internal.h"

namespace folio::tk {
namespace {

const unsigned char kDark[] = {'d', 'a', 'r', 'k'};

// Sets the property on the wrapper; false when there is none yet or an X call
// failed.
bool mark_wrapper(Tk_Window tkwin) {
  Display* display = Tk_Display(tkwin);
  XErrorTrap trap(display);
  const Window wrapper = wrapper_of(tkwin);
  if (wrapper == None) return false;
  XWindowAttributes attributes;
  const bool seen = XGetWindowAttributes(display, wrapper, &attributes);
  const Atom property = XInternAtom(display, "_GTK_THEME_VARIANT", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, wrapper, property, utf8, 8, PropModeReplace, kDark, sizeof kDark);
  return seen && !trap.failed();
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
    Tk_Window tkwin = tk_window_of(toplevel);
    if (!tkwin || !Tk_IsTopLevel(tkwin)) return false;
    Tk_MakeWindowExist(tkwin);
    if (Tk_WindowId(tkwin) == None) return false;
    if (wrapper_of(tkwin) == None) {
      Tk_CreateEventHandler(tkwin, StructureNotifyMask, on_structure, tkwin);
      return true;
    }
    return mark_wrapper(tkwin);
  } catch (...) {
    return false;
  }
}

}  // namespace folio::tk
