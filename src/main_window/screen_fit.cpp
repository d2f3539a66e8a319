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

// Takes the giving layout once the room, measured again with the frame as
// the window is configured, turns out too small for the full one. (Its size
// is kept within the work area as every toplevel's is: Toplevel::set_geometry.)
void refit(const std::string& window, bool& giving) {
  if (giving) return;
  const MainWindowLayout layout = layout_for(room_of(window, tk::frame_sides(window)));
  if (layout.full) return;
  giving = true;
  apply_grid(window, layout);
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
  tk::Toplevel::existing(window).set_geometry(std::to_string(kWidth) + "x" + std::to_string(kHeight));
}

void grid_main_window(const std::string& window) {
  const MainWindowLayout layout = layout_for(room_of(window, tk::frame_sides(window)));
  apply_grid(window, layout);
  const auto giving = std::make_shared<bool>(!layout.full);
  tk::on_toplevel_structure(window, [window, giving] { refit(window, *giving); });
}

}  // namespace folio::main_window
