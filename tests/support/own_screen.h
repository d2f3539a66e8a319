// A screen of a given size for one test: an Xvfb server of its own, which
// this process and every program it starts use as their display while the
// object lives (DISPLAY names it), managed by openbox unless asked for a
// bare screen. It listens on an
// abstract socket of this process's network namespace alone and takes no
// other server's socket file. Make it before the toolkit starts (a fixture
// member, so that SetUp's toolkit opens it).
#pragma once

#include <sys/types.h>

#include <string>

namespace folio::testing {

class OwnScreen {
 public:
  enum class Manager { openbox, none };
  OwnScreen(int width, int height, Manager manager = Manager::openbox);
  // Ends openbox and the server and names the display of before again.
  ~OwnScreen();
  OwnScreen(const OwnScreen&) = delete;
  OwnScreen& operator=(const OwnScreen&) = delete;

  // False when the server or the window manager asked for could not be
  // started.
  bool running() const { return running_; }
  // False when openbox is not installed, or was not asked for.
  bool window_manager_installed() const { return openbox_ > 0; }
  const std::string& display_name() const { return name_; }
  // The server's process.
  pid_t server() const { return server_; }

  struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // True when `inner` lies wholly inside this area.
    bool holds(const Area& inner) const;
  };
  // The work area that openbox publishes for the current desktop; the whole
  // screen where no window manager publishes one.
  Area work_area() const;
  // The outer box of the window manager's frame around a managed window
  // (managed_window_of), on the root window; the window's own box where
  // nobody framed it.
  Area frame_of(unsigned long window) const;
  // A panel along the bottom of the screen, `height` pixels high, that keeps
  // the window manager's work area off its strip (a dock with a strut), as
  // a desktop's task bar does; a height of 0 takes it away again.
  void set_bottom_panel(int height);

  // The window openbox manages for the X window `window` (Tk's wrapper of a
  // toplevel, the parent of the toplevel's own window), 0 when none.
  unsigned long managed_window_of(unsigned long window) const;
  // Asks openbox to give a managed window this inside size, as a user
  // dragging the frame's corner would.
  void resize_by_window_manager(unsigned long window, int width, int height) const;
  // Asks openbox to maximise a managed window, as its maximise button does.
  void maximize_by_window_manager(unsigned long window) const;
  // Asks openbox to close a managed window, as its close button does.
  void close_by_window_manager(unsigned long window) const;
  // Moves the pointer to `x`, `y` on the screen and clicks the first button,
  // through the XTEST extension, as a user's hand would.
  void click(int x, int y) const;
  // Keys and text through XTEST on this screen: press_keys and type_text of
  // support/window_manager.h.
  void press_keys(const std::string& keys) const;
  void type_text(const std::string& text) const;

 private:
  pid_t server_ = -1;
  pid_t openbox_ = -1;
  bool running_ = false;
  std::string name_;
  std::string display_before_;
  bool had_display_before_ = false;
  void* connection_ = nullptr;  // Display*
  unsigned long panel_ = 0;     // the panel's window, or 0
};

}  // namespace folio::testing
