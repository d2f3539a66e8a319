#include "support/own_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "support/desktop.h"
#include "support/waits.h"
#include "support/window_manager.h"

extern char** environ;

namespace folio::testing {
namespace {

Display* display_of(void* connection) { return static_cast<Display*>(connection); }

// Starts Xvfb with a screen of `width` x `height`; its display number, which
// it picks itself, comes back through a pipe (-displayfd).
//
// The server listens on an abstract socket alone, which belongs to the
// network namespace of this process (a test process has one of its own, see
// isolated_network.cpp): this process and the programs it starts reach it
// there, and no socket file in /tmp/.X11-unix is made or replaced. A server
// that picks its number itself takes no lock file and replaces the socket
// file it finds; in a namespace of its own, where no other server's abstract
// socket shows, it would pick display 0 and take over the file of the server
// that has that number outside (one that tests/with_display started for
// other tests, which reach it only through that file), and remove the file
// when it ends: that display would take no new client any more.
pid_t start_server(int width, int height, std::string& name) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv = {
      "Xvfb",      "-displayfd", std::to_string(fds[1]),
      "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
      "-nolisten", "tcp",        "-nolisten",
      "unix",      "-noreset"};
  std::vector<char*> raw;
  for (auto& word : argv) raw.push_back(word.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  std::string number;
  const auto end = std::chrono::steady_clock::now() + wait_limit();
  for (;;) {
    pollfd ready{fds[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0) {
      char c = 0;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    } else if (std::chrono::steady_clock::now() > end) {
      break;
    }
  }
  ::close(fds[0]);
  if (number.empty()) {
    end_process(pid);
    return -1;
  }
  name = ":" + number;
  return pid;
}

}  // namespace

OwnScreen::OwnScreen(int width, int height, Manager manager) {
  if (const char* before = std::getenv("DISPLAY")) {
    had_display_before_ = true;
    display_before_ = before;
  }
  server_ = start_server(width, height, name_);
  if (server_ <= 0) return;
  ::setenv("DISPLAY", name_.c_str(), 1);
  connection_ = XOpenDisplay(name_.c_str());
  if (!connection_) return;
  if (manager == Manager::none) {
    running_ = true;
    return;
  }
  openbox_ = start_quietly({"openbox", "--sm-disable"});
  if (openbox_ <= 0) return;
  Display* d = display_of(connection_);
  // It owns the selection early in its start; once it answers a request,
  // its start is over and it manages every window mapped from then on.
  running_ = wait_for([d] { return XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) != None; }, wait_limit()) &&
             sync_with_window_manager(d);
}

OwnScreen::~OwnScreen() {
  end_process(openbox_);
  if (connection_) XCloseDisplay(display_of(connection_));
  end_process(server_);
  if (had_display_before_) {
    ::setenv("DISPLAY", display_before_.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

bool OwnScreen::Area::holds(const Area& inner) const {
  return inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width && inner.y + inner.height <= y + height;
}

OwnScreen::Area OwnScreen::work_area() const {
  Display* d = display_of(connection_);
  if (!d) return {};
  Area area{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    const auto* values = reinterpret_cast<const long*>(data);
    if (count >= 4)
      area = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
              static_cast<int>(values[3])};
    XFree(data);
  }
  return area;
}

OwnScreen::Area OwnScreen::frame_of(unsigned long window) const {
  Display* d = display_of(connection_);
  if (!d || window == None) return {};
  Window outer = window;
  for (;;) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, outer, &root, &parent, &children, &count)) return {};
    if (children) XFree(children);
    if (parent == root || parent == None) break;
    outer = parent;
  }
  Window root = None;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, outer, &root, &x, &y, &width, &height, &border, &depth)) return {};
  return {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
}

void OwnScreen::set_bottom_panel(int height) {
  Display* d = display_of(connection_);
  if (!d) return;
  if (panel_) {
    XDestroyWindow(d, panel_);
    panel_ = 0;
  }
  if (height > 0) {
    const int screen_width = DisplayWidth(d, DefaultScreen(d));
    const int screen_height = DisplayHeight(d, DefaultScreen(d));
    const Window panel =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 0, screen_height - height, screen_width, height, 0, 0, 0);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // Left, right, top, bottom; then the start and end of each strip.
    const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screen_width - 1};
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 12);
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    XMapWindow(d, panel);
    panel_ = panel;
  }
  XFlush(d);
}

unsigned long OwnScreen::managed_window_of(unsigned long window) const {
  Display* d = display_of(connection_);
  if (!d || window == None) return 0;
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, window, &root, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent == root ? 0 : parent;
}

void OwnScreen::resize_by_window_manager(unsigned long window, int width, int height) const {
  // North-west gravity, width and height given, asked on the user's behalf.
  send_to_window_manager(display_of(connection_), window, "_NET_MOVERESIZE_WINDOW",
                         {1 | (1 << 10) | (1 << 11) | (2 << 12), 0, 0, width, height});
}

void OwnScreen::maximize_by_window_manager(unsigned long window) const {
  Display* d = display_of(connection_);
  send_to_window_manager(d, window, "_NET_WM_STATE",
                         {1, static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                          static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 2});
}

void OwnScreen::close_by_window_manager(unsigned long window) const {
  send_to_window_manager(display_of(connection_), window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

void OwnScreen::click(int x, int y) const {
  Display* d = display_of(connection_);
  if (!d) return;
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

void OwnScreen::press_keys(const std::string& keys) const { folio::testing::press_keys(keys, connection_); }

void OwnScreen::type_text(const std::string& text) const { folio::testing::type_text(text, connection_); }

}  // namespace folio::testing
