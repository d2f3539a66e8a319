#include "tk/focus_repair.h"

// Tk's own declarations of its windows and displays: the record mended here
// has no public access.
#include <tkInt.h>

// The records below are read as Tk 8.6 lays them out. The build refuses any
// other Tk (cmake/TkSeries.cmake); so does this file, should it be compiled
// without that check.
#if TK_MAJOR_VERSION != 8 || TK_MINOR_VERSION != 6
#error "the focus repair reads Tk 8.6's private records: see cmake/TkSeries.cmake"
#endif

namespace folio::tk {
namespace {

// Tk 8.6 records, for each display, the window that holds the keyboard
// focus. When a window took the focus by itself (no window manager, the
// pointer entered it) and gives it up as the pointer leaves, Tk forgets the
// focus for the application but keeps that record; and when the window is
// destroyed later, nothing clears it. Tk still reads the window through it
// at the next "focus -force" and at each key press, long after the window's
// memory went back to the allocator, or to another interpreter. Tk sends
// every window it destroys a DestroyNotify of its own while the window is
// still known, which is where the record is let go.
int forget_destroyed_focus_window(ClientData, XEvent* event) {
  if (event->type != DestroyNotify) return 0;
  Tk_Window dying = Tk_IdToWindow(event->xany.display, event->xdestroywindow.window);
  if (!dying) return 0;
  TkDisplay* display = reinterpret_cast<TkWindow*>(dying)->dispPtr;
  if (display->focusPtr == reinterpret_cast<TkWindow*>(dying)) display->focusPtr = nullptr;
  return 0;
}

}  // namespace

void watch_destroyed_focus_windows() { Tk_CreateGenericHandler(forget_destroyed_focus_window, nullptr); }

void stop_watching_destroyed_focus_windows() { Tk_DeleteGenericHandler(forget_destroyed_focus_window, nullptr); }

}  // namespace folio::tk
