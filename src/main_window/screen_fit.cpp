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
  const tk::FrameSides frame = sides.value_or(tk::FrameSides{});
  return Room{area.width - frame.left - frame.right, area.height - frame.top - frame.bottom};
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
  const tk::Area area = tk::work_area(window);
  const tk::Toplevel main_window = tk::Toplevel::existing(window);
  const int width = main_window.width();
  const int height = main_window.height();
  const int new_width = std::min(width, layout.width);
  const int new_height = std::min(height, layout.height);
  const int outer_width = new_width + sides.left + sides.right;
  const int outer_height = new_height + sides.top + sides.bottom;
  const int x = tk::call({"winfo", "rootx", window}).to_int() - sides.left;
  const int y = tk::call({"winfo", "rooty", window}).to_int() - sides.top;
  const int new_x = std::max(area.x, std::min(x, area.x + area.width - outer_width));
  const int new_y = std::max(area.y, std::min(y, area.y + area.height - outer_height));
  if (new_width == width && new_height == height && new_x == x && new_y == y) return;
  main_window.set_geometry(std::to_string(new_width) + "x" + std::to_string(new_height) + "+" + std::to_string(new_x) +
                           "+" + std::to_string(new_y));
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
