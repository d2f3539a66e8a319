// The tray-icon facility: an icon in the desktop's notification area with a
// name, a picture, a title and a flat menu of (text, action) entries, run by
// a blocking loop on a thread of its own.
//
// Two back ends: a StatusNotifierItem on the session bus (with its menu
// served as com.canonical.dbusmenu on the same connection), used when a
// StatusNotifierWatcher owns its name there; otherwise an XEmbed tray icon,
// which is a toolkit widget and lives in tk/tray_xembed.h. Either way the
// menu's actions run on the loop's thread, and that thread makes no toolkit
// call.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folio::platform {

// One of the icon's pictures: width x height pixels as ARGB32 in network
// byte order (alpha, red, green, blue; 4 bytes a pixel).
struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> argb;
};

struct TrayMenuEntry {
  std::string text;
  std::function<void()> action;  // runs on the tray loop's thread
};

struct TrayIconSetup {
  std::string name;       // the item's identity in the notification area
  std::vector<IconPixmap> pixmaps;  // the icon at the sizes the host may show, largest first
  std::string title;      // shown while the pointer rests on the icon
  std::vector<TrayMenuEntry> menu;
};

// A GLib main loop of its own, for the thread that runs it. Steps posted from
// any thread run on that thread, in the order posted, while run() runs; a
// step never runs on the thread that posts it.
class TrayLoop {
 public:
  TrayLoop();
  ~TrayLoop();
  TrayLoop(const TrayLoop&) = delete;
  TrayLoop& operator=(const TrayLoop&) = delete;

  // Any thread. Steps posted after quit() never run.
  void post(std::function<void()> step);
  // Serves the loop on the calling thread (its GMainContext becomes the
  // thread's default) until quit() or fail(); returns at once when quit()
  // came first. After fail() it throws that failure.
  void run();
  // Any thread: run() returns soon.
  void quit();
  // Any thread: run() ends and throws `error`.
  void fail(std::exception_ptr error);
  bool quitting() const;

  // The loop's GMainContext (a GMainContext*), for back ends that attach
  // their sources to it.
  void* context() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A tray icon made on a loop. The icon shows while the loop runs; the menu's
// actions run on the loop's thread.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Which back end serves the icon: "StatusNotifierItem" or "XEmbed".
  virtual const char* kind() const = 0;
};

// The session bus's address, as DBUS_SESSION_BUS_ADDRESS gives it or, without
// it, the user bus socket $XDG_RUNTIME_DIR/bus when there is one; none
// otherwise (no bus is started for the asking).
std::optional<std::string> session_bus_address();

// A StatusNotifierItem for `setup`, registered with the watcher, whose
// connection is served by `loop`: call on the thread that runs `loop`, before
// run(). None when there is no session bus or no watcher on it. Throws
// std::runtime_error when the bus or the watcher refuses the item.
std::unique_ptr<TrayIcon> make_status_notifier_item(const TrayIconSetup& setup, TrayLoop& loop);

}  // namespace folio::platform
