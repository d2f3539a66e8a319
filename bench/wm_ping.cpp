// The UI-freeze pinger that asks through the window manager's own protocol:
// waits for the top-level window titled TITLE, then sends it a _NET_WM_PING
// every 5 ms (as a window manager does to tell a hung client) and takes the
// answers, which the toolkit sends back to the root window from its event
// loop. A ping waits as long as the event loop is not served, so the longest
// round trip is the longest freeze. It stops when the file STOP exists,
// waits a second for the last answers and prints one line per ping:
//   SENT_US ROUND_TRIP_US
// (wall-clock microseconds; -1 for a ping never answered), after a first
// line "# window ID advertised 0|1" that says whether the window lists the
// protocol in WM_PROTOCOLS (Tk 8.6 answers pings whether it does or not).
//   wm_ping TITLE STOP
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

long long wall_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool exists(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0;
}

std::string utf8_name(Display* display, Window window) {
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) !=
          Success ||
      !data) {
    return {};
  }
  std::string out(reinterpret_cast<char*>(data), count);
  XFree(data);
  return out;
}

// The viewable child of the root (a top-level's wrapper, without a window
// manager) titled `title`, or 0.
Window find_window(Display* display, const std::string& title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        utf8_name(display, children[i]) == title) {
      found = children[i];
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wm_ping TITLE STOP\n");
    return 2;
  }
  const std::string title = argv[1];
  const char* stop = argv[2];
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "wm_ping: no display\n");
    return 1;
  }
  Window window = 0;
  while (!(window = find_window(display, title))) {
    if (exists(stop)) return 1;
    poll(nullptr, 0, 2);
  }
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  bool advertised = false;
  Atom* list = nullptr;
  int listed = 0;
  if (XGetWMProtocols(display, window, &list, &listed)) {
    for (int i = 0; i < listed; ++i) advertised = advertised || list[i] == ping;
    XFree(list);
  }
  std::printf("# window 0x%lx advertised %d\n", window, advertised ? 1 : 0);
  // The answers go to the root window, to clients that select its
  // substructure events.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  std::vector<long long> sent;
  std::vector<long long> answered;
  long long next = wall_us();
  long long stopped = 0;
  for (;;) {
    const long long now = wall_us();
    if (!stopped && exists(stop)) stopped = now;
    if (stopped && now - stopped > 1000000) break;
    if (!stopped && now >= next) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(ping);
      event.xclient.data.l[1] = static_cast<long>(sent.size());  // the timestamp field carries the ping's number
      event.xclient.data.l[2] = static_cast<long>(window);
      sent.push_back(now);
      answered.push_back(-1);
      if (!XSendEvent(display, window, False, NoEventMask, &event)) break;
      XFlush(display);
      next += 5000;
      if (next < now) next = now + 5000;  // the pinger itself was held up
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 1);
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage || static_cast<Atom>(event.xclient.data.l[0]) != ping) continue;
      const long number = event.xclient.data.l[1];
      if (number >= 0 && static_cast<std::size_t>(number) < sent.size() && answered[number] < 0) {
        answered[number] = wall_us();
      }
    }
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    std::printf("%lld %lld\n", sent[i], answered[i] < 0 ? -1 : answered[i] - sent[i]);
  }
  XCloseDisplay(display);
  return 0;
}
