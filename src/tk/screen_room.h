// Where a top-level window may stand on its screen: the work area that the
// window manager leaves free of panels and docks, and the frame it puts
// around the window. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace folio::tk {

// A rectangle on the root window, in pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Area&) const = default;
};

// The sides of the window manager's frame around a toplevel's inside.
struct FrameSides {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  bool operator==(const FrameSides&) const = default;
};

// The work area of the current desktop on the screen of `window`, as the
// window manager publishes it (_NET_WORKAREA); the whole screen when no window
// manager does.
Area work_area(const std::string& window);

// The frame around the toplevel, as the window manager publishes it
// (_NET_FRAME_EXTENTS on Tk's wrapper); none before a window manager has
// framed the window, or under one that does not say.
std::optional<FrameSides> frame_sides(const std::string& toplevel);

// Calls `fn` each time the toplevel's own window is configured (given a new
// size or place, also by the window manager) or mapped, for as long as the
// toplevel exists; its children's changes do not call it.
void on_toplevel_structure(const std::string& toplevel, std::function<void()> fn);

}  // namespace folio::tk
