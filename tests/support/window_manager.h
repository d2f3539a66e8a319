// A real window manager (openbox) on the test's display, and what the tests
// ask it about the windows it manages. Windows are named by their X ids: the
// windows the window manager manages (Tk's wrapper of a toplevel, the parent
// of the toplevel's own window). The questions go through a display
// connection of their own.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace folio::testing {

using XWindowId = unsigned long;

class Openbox {
 public:
  // Starts openbox with the system's desktop folders (quietly) and waits
  // until it owns the window-manager selection of screen 0.
  Openbox();
  // Ends it and waits until the selection is free again.
  ~Openbox();
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;

  // False when openbox could not be started (not installed).
  bool installed() const { return pid_ > 0; }
  // True once it managed the screen.
  bool running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

// True while some client owns the selection `name` (such as "WM_S0").
bool selection_owned(const char* name);

// The window the window manager manages for a Tk toplevel whose own X
// window is `toplevel` (`winfo id`): Tk's wrapper, its parent. 0 when there
// is none.
XWindowId managed_window_of(XWindowId toplevel);

// The managed windows from the bottom of the stack to the top.
std::vector<XWindowId> stacking_order();
// True when both are managed and `upper` stands above `lower`.
bool stands_above(XWindowId upper, XWindowId lower);
// The window the window manager made active, or 0.
XWindowId active_window();
// The window `window` is transient for, or 0.
XWindowId transient_for(XWindowId window);
// The class of the window's WM_CLASS hint ("(none)" without one).
std::string class_of(XWindowId window);
// The outer top-left corner of the window manager's frame around `window`:
// the place a user sees, and the one `wm geometry +x+y` gives. {-1, -1} for
// a window that is gone.
std::pair<int, int> frame_position(XWindowId window);
// Asks the window manager to move the frame's corner to `x`, `y`, as a user
// dragging the window would.
void move_by_window_manager(XWindowId window, int x, int y);
// Asks the window manager to close the window, as its close button does.
void close_by_window_manager(XWindowId window);

}  // namespace folio::testing
