// A real window manager (openbox) on the test's display, and what the tests
// ask it about the windows it manages. Windows are named by their X ids: the
// windows the window manager manages (Tk's wrapper of a toplevel, the parent
// of the toplevel's own window). The questions go through a display
// connection of their own.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folio::testing {

using XWindowId = unsigned long;

class Openbox {
 public:
  // Starts openbox with the system's desktop folders (quietly) and waits
  // until it owns the window-manager selection of screen 0 and answers
  // requests.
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

// Sends the window manager a request `message` about `window` (a client
// message to the root window) through the display connection `connection`,
// an Xlib Display*.
void send_to_window_manager(void* connection, XWindowId window, const char* message,
                            std::initializer_list<long> data);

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
// Returns once the window manager has handled every event and request that
// reached it before the call (input given through the functions below
// included): a request whose answer the window manager writes, made and
// awaited. False when it did not answer within the wait limit. Through the
// display connection `connection` (an Xlib Display*), or the tests' own.
bool sync_with_window_manager(void* connection = nullptr);

// The window that has the keyboard focus (the X input focus), or 0.
XWindowId keyboard_focus();
// A property of a window: a number (CARDINAL), or a text (STRING); nothing
// when the window has no such property.
std::optional<long> cardinal_property(XWindowId window, const char* name);
std::optional<std::string> string_property(XWindowId window, const char* name);

// Real input through the X server (XTEST), as a user's keyboard and mouse
// give it: the window manager sees it first, then the window that has the
// focus or lies under the pointer. Keys go through the display connection
// `connection` (an Xlib Display*), or the tests' own.
// Presses the keys of `keys` one after the other and lets them go in the
// reverse order: X's key names ("Return", "Escape", "space", "Tab", "F4"),
// joined with "+" behind modifiers ("Alt+F4", "Shift+Tab").
void press_keys(const std::string& keys, void* connection = nullptr);
// Types `text` key by key: letters, digits, and the characters of paths
// "/", ".", "-" and "_" (with Shift where the keyboard needs it).
void type_text(const std::string& text, void* connection = nullptr);
// Moves the pointer to `x`, `y` on the screen and clicks the first button.
void click_at(int x, int y);

}  // namespace folio::testing
