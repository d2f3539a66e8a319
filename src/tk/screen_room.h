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

// A window's inside size and the outer top-left corner of its frame on the
// root window: what `wm geometry` gives as WxH+X+Y.
struct Placement {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool operator==(const Placement&) const = default;
};

// The largest inside that `area` shows of a window framed by `sides`: the
// area less the frame on every side, at least 1 x 1.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
Size room_within(const Area& area, const FrameSides& sides);

// `window` kept within `area` under the frame `sides`: no larger than the
// room there (room_within), and moved, by as little as it takes, so that its
// frame lies in the area; where the frame still cannot, its top-left corner
// is the area's, so that the title bar stays in reach.
Placement kept_within(const Placement& window, const Area& area, const FrameSides& sides);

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
