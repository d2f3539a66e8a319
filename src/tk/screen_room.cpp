/*
 * Reads what the window manager publishes in X window properties and turns it into plain
 * rectangles and frame sides, so that a caller can fit a window to its screen. work_area and
 * frame_sides both read through cardinals, where an absent or unreadable property comes back empty
 * and leads to the fallback: the whole screen, or no frame. kept_within is arithmetic on such
 * values alone, and on_toplevel_structure reports later changes of a window.
 */
#include "tk/screen_room.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tk.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "runtime/process.h"
#include "tk/host_internal.h"
#include "tk/x11_internal.h"

namespace folio::tk {
namespace {

// The CARDINAL values of a window's property; empty when it has none (or the
// window is gone).
std::vector<long> cardinals(Display* display, Window window, const char* name) {
  std::vector<long> values;
  // Set before the request, so that an X error, as from a window already gone, ends in an empty
  // result below.
  XErrorTrap trap(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 1024 values are read.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands 32-bit items over as longs.
    if (type == XA_CARDINAL && format == 32) {
      const auto* items = reinterpret_cast<const long*>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  if (trap.failed()) values.clear();
  return values;
}

struct StructureWatch {
  Tk_Window tkwin;
  std::function<void()> fn;
};

void on_watched_structure(ClientData data, XEvent* event) {
  auto* watch = static_cast<StructureWatch*>(data);
  if (event->type == DestroyNotify) {
    // Tk finds the handler by the same mask, function and data it was created with. The watch is
    // freed after that, once its window ends.
    Tk_DeleteEventHandler(watch->tkwin, StructureNotifyMask, on_watched_structure, data);
    delete watch;
    return;
  }
  if (event->type == ConfigureNotify || event->type == MapNotify) {
    runtime::guarded("the structure handler of a window", watch->fn);
  }
}

}  // namespace

Size room_within(const Area& area, const FrameSides& sides) {
  return {std::max(1, area.width - sides.left - sides.right), std::max(1, area.height - sides.top - sides.bottom)};
}

Placement kept_within(const Placement& window, const Area& area, const FrameSides& sides) {
  const Size room = room_within(area, sides);
  Placement kept = window;
  // The room is at least 1 x 1, which keeps the bounds of clamp in order even when the frame is
  // larger than the area.
  kept.width = std::clamp(window.width, 1, room.width);
  kept.height = std::clamp(window.height, 1, room.height);
  const int outer_width = kept.width + sides.left + sides.right;
  const int outer_height = kept.height + sides.top + sides.bottom;
  // In an area 1920 wide from x 0, an outer width of 402 moves a window at x 1800 to 1518. The max
  // comes last, so the left edge wins when the frame is wider than the area.
  kept.x = std::max(area.x, std::min(window.x, area.x + area.width - outer_width));
  kept.y = std::max(area.y, std::min(window.y, area.y + area.height - outer_height));
  return kept;
}

Area work_area(const std::string& window) {
  Tk_Window tkwin = tk_window_of(window);
  if (!tkwin) return {};
  Display* display = Tk_Display(tkwin);
  Screen* screen = Tk_Screen(tkwin);
  const Area whole{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
  const Window root = RootWindowOfScreen(screen);
  const std::vector<long> areas = cardinals(display, root, "_NET_WORKAREA");
  const std::vector<long> current = cardinals(display, root, "_NET_CURRENT_DESKTOP");
  const std::size_t desktop = current.empty() ? 0 : static_cast<std::size_t>(current[0]);
  // Each desktop has four values: desktop 1 takes items 4 to 7 and needs a list of at least 8.
  if (areas.size() < 4 * (desktop + 1)) return whole;
  const Area area{static_cast<int>(areas[4 * desktop]), static_cast<int>(areas[4 * desktop + 1]),
                  static_cast<int>(areas[4 * desktop + 2]), static_cast<int>(areas[4 * desktop + 3])};
  if (area.width <= 0 || area.height <= 0) return whole;
  return area;
}

std::optional<FrameSides> frame_sides(const std::string& toplevel) {
  Tk_Window tkwin = tk_window_of(toplevel);
  // The window manager frames Tk's wrapper (none before the first map).
  const Window wrapper = wrapper_of(tkwin);
  if (wrapper == None) return std::nullopt;
  const std::vector<long> sides = cardinals(Tk_Display(tkwin), wrapper, "_NET_FRAME_EXTENTS");
  if (sides.size() < 4) return std::nullopt;
  return FrameSides{static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
                    static_cast<int>(sides[3])};
}

void on_toplevel_structure(const std::string& toplevel, std::function<void()> fn) {
  Tk_Window tkwin = tk_window_of(toplevel);
  if (!tkwin || !Tk_IsTopLevel(tkwin)) return;
  // The handler owns the watch and deletes it on DestroyNotify.
  auto* watch = new StructureWatch{tkwin, std::move(fn)};
  Tk_CreateEventHandler(tkwin, StructureNotifyMask, on_watched_structure, watch);
}

}  // namespace folio::tk
