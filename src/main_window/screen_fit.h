// The main window's size and grid on the screen it stands on.
//
// Where the room a screen leaves the window (its work area, less the window
// manager's frame) holds a window of 1280 x 800, the window has that size and
// its grid keeps the canvas row at least 750 pixels high and the column at
// least 1280 wide, the tool-bar row at least 50. On a smaller screen (a laptop's
// 1366 x 768, 1024 x 768) the window asks for no more than the room and the
// canvas gives way: its row and the column keep no least size, so the tool
// bar keeps its row at the bottom of the window and the function buttons
// reflow to the width there is, also when the user resizes the window.
#pragma once

#include <optional>
#include <string>

namespace folio::main_window {

// The inside that a screen can show of a window: its work area less the
// frame around the window.
struct Room {
  int width = 0;
  int height = 0;
};

struct MainWindowLayout {
  bool full = true;  // the layout of a screen that holds the whole window
  int width = 0;     // the size the window asks for
  int height = 0;
  int column_minsize = 0;    // grid column 0
  int canvas_minsize = 0;    // grid row 0, the function-button canvas
  int tool_bar_minsize = 0;  // grid row 1, the tool bar
  bool operator==(const MainWindowLayout&) const = default;
};

// The full layout when the room holds 1280 x 800 (or nothing is known of the
// room), the giving one otherwise.
MainWindowLayout layout_for(std::optional<Room> room);

// The main window's size, 1280 x 800, kept within the room its screen leaves
// as every window's is (tk::Toplevel::set_geometry): cut to the work area
// now, and to the room under the frame once the window manager has framed
// the window, for the rest of the window's life. Called where the window is
// made, before it is shown.
void size_main_window(const std::string& window);

// The main window's grid for its screen, and a watch that keeps it so: when
// the window manager has framed the window, and whenever it is configured,
// the room is measured again with the frame; a window that then turns out too
// large for its screen takes the giving layout. A window that took the
// giving layout keeps it.
void grid_main_window(const std::string& window);

}  // namespace folio::main_window
