#include "main_window/screen_fit.h"

#include <algorithm>
#include <memory>

#include "tk/screen_room.h"
#include "tk/window.h"

namespace folio::main_window {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kCanvasRow = 750;
constexpr int kToolBarRow = 50;

// The room the screen leaves the window now: the work area less the frame,
// when the window manager has told it.
std::optional<Room> room_of(const std::string& window, const std::optional<tk::FrameSides>& sides) {
  const tk::Area area = tk::work_area(window);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  const tk::Size room = tk::room_within(area, sides.value_or(tk::FrameSides{}));
  return Room{room.width, room.height};
}

void apply_grid(const std::string& window, const MainWindowLayout& layout) {
  const tk::Toplevel main_window = tk::Toplevel::existing(window);
  main_window.grid_row(0, {.weight = 1, .minsize = layout.canvas_minsize});
  main_window.grid_row(1, {.weight = 0, .minsize = layout.tool_bar_minsize});
  main_window.grid_column(0, {.weight = 1, .minsize = layout.column_minsize});
}

struct Fit {
  bool giving = false;  // the giving layout is in place
  bool placed = false;  // a framed window was kept inside the work area
};

// A framed window of the giving layout that reaches past the work area (a
// window manager that does not clamp a window to it) is made no larger than
// the room and moved inside.
void keep_inside(const std::string& window, const tk::FrameSides& sides, const MainWindowLayout& layout) {
  const tk::Toplevel main_window = tk::Toplevel::existing(window);
  const tk::Placement now{std::min(main_window.width(), layout.width), std::min(main_window.height(), layout.height),
                          tk::call({"winfo", "rootx", window}).to_int() - sides.left,
                          tk::call({"winfo", "rooty", window}).to_int() - sides.top};
  const tk::Placement kept = tk::kept_within(now, tk::work_area(window), sides);
  if (kept.width == main_window.width() && kept.height == main_window.height() && kept.x == now.x && kept.y == now.y) {
    return;
  }
  main_window.set_geometry(std::to_string(kept.width) + "x" + std::to_string(kept.height) + "+" +
                           std::to_string(kept.x) + "+" + std::to_string(kept.y));
}

void refit(const std::string& window, Fit& fit) {
  const std::optional<tk::FrameSides> sides = tk::frame_sides(window);
  const MainWindowLayout layout = layout_for(room_of(window, sides));
  if (layout.full) return;
  if (!fit.giving) {
    fit.giving = true;
    apply_grid(window, layout);
  }
  if (sides && !fit.placed && tk::call({"winfo", "ismapped", window}).to_bool()) {
    fit.placed = true;
    keep_inside(window, *sides, layout);
  }
}

}  // namespace

MainWindowLayout layout_for(std::optional<Room> room) {
  if (!room || (room->width >= kWidth && room->height >= kHeight)) {
    return {.full = true,
            .width = kWidth,
            .height = kHeight,
            .column_minsize = kWidth,
            .canvas_minsize = kCanvasRow,
            .tool_bar_minsize = kToolBarRow};
  }
  return {.full = false,
          .width = std::clamp(room->width, 1, kWidth),
          .height = std::clamp(room->height, 1, kHeight),
          .column_minsize = 0,
          .canvas_minsize = 0,
          .tool_bar_minsize = kToolBarRow};
}

void size_main_window(const std::string& window) {
  const MainWindowLayout layout = layout_for(room_of(window, tk::frame_sides(window)));
  tk::Toplevel::existing(window).set_geometry(std::to_string(layout.width) + "x" + std::to_string(layout.height));
}

void grid_main_window(const std::string& window) {
  const auto fit = std::make_shared<Fit>();
  const MainWindowLayout layout = layout_for(room_of(window, tk::frame_sides(window)));
  apply_grid(window, layout);
  fit->giving = !layout.full;
  tk::on_toplevel_structure(window, [window, fit] { refit(window, *fit); });
  refit(window, *fit);
}

}  // namespace folio::main_window
