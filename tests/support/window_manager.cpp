/*
 * Plays the user and the pager towards a window manager on the test's display. Questions are
 * answered from X selections, window properties and the window tree; requests go to the root
 * window as client messages; keys and clicks are made with XTest. Requests return before the
 * window manager has acted on them, and sync_with_window_manager waits until it has caught up.
 * Without a display the questions give an empty, zero or otherwise negative answer and the actions
 * do nothing.
 */
#include "support/window_manager.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <sstream>

#include "support/desktop.h"

namespace folio::testing {

namespace {

// One connection for the questions, kept for the life of the process.
Display* display() {
  // The first call opens the display and its result stays, even a null one, so callers check for
  // null and a later change of DISPLAY has no effect.
  static Display* const connection = XOpenDisplay(nullptr);
  return connection;
}

// Reads at most 4096 window ids from a property of the root window. A property that is absent or
// not of type WINDOW gives an empty list.
std::vector<XWindowId> root_windows_property(const char* name) {
  Display* d = display();
  std::vector<XWindowId> out;
  if (!d) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 4096, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands out format 32 items as longs, also where a long has 64 bits, so the array must
    // not be read as 32-bit integers.
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    out.assign(windows, windows + count);
    XFree(data);
  }
  return out;
}

void ask_window_manager(XWindowId window, const char* message, std::initializer_list<long> data) {
  if (Display* d = display()) send_to_window_manager(d, window, message, data);
}

}  // namespace

// The event names `window` as its subject but is sent to the root window, where the window manager
// listens with the substructure masks. A client message of format 32 holds five longs, so `data`
// may have at most five values; those not given stay zero.
void send_to_window_manager(void* connection, XWindowId window, const char* message,
                            std::initializer_list<long> data) {
  auto* d = static_cast<Display*>(connection);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, message, False);
  event.xclient.format = 32;
  int i = 0;
  for (long value : data) event.xclient.data.l[i++] = value;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(d);
}

Openbox::Openbox() {
  pid_ = start_quietly({"openbox", "--sm-disable"});
  // It owns the selection early in its start; once it answers a request,
  // its start is over and it manages every window mapped from then on.
  if (pid_ > 0) running_ = wait_for([] { return selection_owned("WM_S0"); }) && sync_with_window_manager();
}

Openbox::~Openbox() {
  end_process(pid_);
  // Waits so that a window manager started next does not find WM_S0 still taken.
  wait_for([] { return !selection_owned("WM_S0"); });
}

bool selection_owned(const char* name) {
  Display* d = display();
  return d && XGetSelectionOwner(d, XInternAtom(d, name, False)) != None;
}

// Goes up one level only, unlike frame_position: the result is the direct parent, or 0 when that
// is the root window.
XWindowId managed_window_of(XWindowId toplevel) {
  Display* d = display();
  if (!d || toplevel == None) return 0;
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, toplevel, &root, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent == root ? 0 : parent;
}

std::vector<XWindowId> stacking_order() { return root_windows_property("_NET_CLIENT_LIST_STACKING"); }

// The stacking list runs from bottom to top, so in {A, B, C} the window C stands above A. When
// either window is missing from the list the answer is false, which does not mean that the order
// is the other way round.
bool stands_above(XWindowId upper, XWindowId lower) {
  const auto order = stacking_order();
  const auto u = std::find(order.begin(), order.end(), upper);
  const auto l = std::find(order.begin(), order.end(), lower);
  return u != order.end() && l != order.end() && u > l;
}

XWindowId active_window() {
  const auto active = root_windows_property("_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : active[0];
}

XWindowId transient_for(XWindowId window) {
  Window master = None;
  if (!display() || window == None || !XGetTransientForHint(display(), window, &master)) return 0;
  return master;
}

// The texts in parentheses tell a missing window from a window without a class hint. Xlib
// allocates both strings of the hint, so both are freed, after the class has been copied.
std::string class_of(XWindowId window) {
  XClassHint hint{};
  if (!display() || window == None) return "(no window)";
  if (!XGetClassHint(display(), window, &hint)) return "(none)";
  std::string cls = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return cls;
}

// Climbs from the window to its outermost ancestor below the root, whose geometry is relative to
// the root window. For a client at (5, 20) inside a frame at (40, 30) the result is {40, 30}, not
// {45, 50}.
std::pair<int, int> frame_position(XWindowId window) {
  Display* d = display();
  if (!d || window == None) return {-1, -1};
  Window outer = window;
  for (;;) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, outer, &root, &parent, &children, &count)) return {-1, -1};
    if (children) XFree(children);
    if (parent == root || parent == None) break;
    outer = parent;
  }
  Window root = None;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, outer, &root, &x, &y, &width, &height, &border, &depth)) return {-1, -1};
  return {x, y};
}

// Bits 10 and 11, for width and height, stay clear, so the zeros left in those fields are ignored
// and the size is kept.
void move_by_window_manager(XWindowId window, int x, int y) {
  // North-west gravity (the frame's corner), x and y given, asked by a pager.
  ask_window_manager(window, "_NET_MOVERESIZE_WINDOW", {1 | (1 << 8) | (1 << 9) | (2 << 12), x, y});
}

// The 2 marks the request as coming from a pager, as in move_by_window_manager.
void close_by_window_manager(XWindowId window) {
  ask_window_manager(window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

// X keeps the order of requests within one connection, not between two. A caller that sent its
// requests over a connection of its own must pass that one, or the answer may come before they are
// handled.
bool sync_with_window_manager(void* connection) {
  Display* d = connection ? static_cast<Display*>(connection) : display();
  if (!d) return false;
  // The window manager answers a request for the frame it would give a
  // window by writing the answer onto that window; it handles what reached
  // it earlier first. The window is never mapped. While openbox is still
  // starting it drops such requests: the request goes again now and then
  // until one is answered.
  const Window asker = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  XSync(d, False);
  int looks = 0;
  const bool answered = wait_for([&] {
    // The request goes out on looks 0, 20, 40 and so on; the looks between only read the property.
    if (looks++ % 20 == 0) send_to_window_manager(d, asker, "_NET_REQUEST_FRAME_EXTENTS", {});
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The type stays None until the property exists, so any type at all counts as the answer,
    // whatever the extents are.
    const bool written = XGetWindowProperty(d, asker, extents, 0, 4, False, AnyPropertyType, &type, &format, &count,
                                            &after, &data) == Success &&
                         type != None;
    if (data) XFree(data);
    return written;
  });
  XDestroyWindow(d, asker);
  XFlush(d);
  return answered;
}

XWindowId keyboard_focus() {
  Display* d = display();
  if (!d) return 0;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // Both special values, None (which is 0) and PointerRoot, come back as 0: no particular window
  // has the focus.
  return focus == PointerRoot ? 0 : focus;
}

std::optional<long> cardinal_property(XWindowId window, const char* name) {
  Display* d = display();
  if (!d || window == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<long> value;
  // Asks for a single item, so a longer list gives its first value, while an empty property or one
  // of another type gives none.
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && type == XA_CARDINAL && count == 1) {
    value = *reinterpret_cast<const long*>(data);
  }
  if (data) XFree(data);
  return value;
}

std::optional<std::string> string_property(XWindowId window, const char* name) {
  Display* d = display();
  if (!d || window == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> value;
  // The length counts units of four bytes, so text beyond 4096 bytes is cut off. Only type STRING
  // is accepted; a UTF8_STRING property gives none.
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1024, False, XA_STRING, &type, &format, &count,
                         &after, &data) == Success &&
      data && type == XA_STRING && format == 8) {
    value = std::string(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return value;
}

namespace {

// Short modifier names become the left-hand key; other names must be X keysym names, such as
// "Return". The result is 0 when the name is unknown or no key carries it.
KeyCode key_code(Display* d, const std::string& name) {
  static const std::pair<const char*, const char*> modifiers[] = {
      {"Alt", "Alt_L"}, {"Shift", "Shift_L"}, {"Control", "Control_L"}};
  std::string key = name;
  for (const auto& [short_name, x_name] : modifiers) {
    if (name == short_name) key = x_name;
  }
  const KeySym sym = XStringToKeysym(key.c_str());
  return sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
}

// Releases in reverse order, so that modifiers are held around the key: Control+a presses Control,
// then a, and releases a, then Control.
void fake_keys(Display* d, const std::vector<KeyCode>& codes) {
  for (KeyCode code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) XTestFakeKeyEvent(d, *code, False, CurrentTime);
  XSync(d, False);
}

}  // namespace

void press_keys(const std::string& keys, void* connection) {
  Display* d = connection ? static_cast<Display*>(connection) : display();
  if (!d) return;
  // All names are looked up before the first press, so an unknown one cannot leave a modifier held
  // down.
  std::vector<KeyCode> codes;
  std::istringstream in(keys);
  for (std::string name; std::getline(in, name, '+');) {
    const KeyCode code = key_code(d, name);
    if (code == 0) return;  // no such key: nothing is pressed
    codes.push_back(code);
  }
  fake_keys(d, codes);
}

void type_text(const std::string& text, void* connection) {
  Display* d = connection ? static_cast<Display*>(connection) : display();
  if (!d) return;
  static const std::pair<char, const char*> punctuation[] = {
      {'/', "slash"}, {'.', "period"}, {'-', "minus"}, {'_', "underscore"}};
  const KeyCode shift = key_code(d, "Shift");
  for (char c : text) {
    std::string name(1, c);
    for (const auto& [character, key] : punctuation) {
      if (c == character) name = key;
    }
    // A letter or digit is its own keysym name; a character with a worded name needs an entry in
    // the table, and one that finds no key is left out. For "A" the key's first level gives "a",
    // so Shift is added.
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) continue;
    // A key whose first level gives another character (a capital, "_")
    // is pressed with Shift.
    if (XkbKeycodeToKeysym(d, code, 0, 0) == sym) {
      fake_keys(d, {code});
    } else {
      fake_keys(d, {shift, code});
    }
  }
}

void click_at(int x, int y) {
  Display* d = display();
  if (!d) return;
  // Screen -1 means the one the pointer is on; x and y count from its root window's corner. The
  // pointer must move first, since button events happen where it stands.
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

}  // namespace folio::testing
