#include "tk/focus_back.h"

#include <tcl.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/process.h"
#include "tk/host_internal.h"

namespace folio::tk {
namespace {

using Stacking = std::vector<std::string>;  // toplevels, from the bottom up

// The windows as they stood when the boxes and dialogs open now opened,
// the innermost last, and when the one that closed last opened. Kept with
// the interpreter and gone with it.
struct Waits {
  std::vector<Stacking> open;
  std::optional<Stacking> last;
};

Waits& waits() {
  static const char* const key = "folio::keyboard_waits";
  Tcl_Interp* ip = interp();
  auto* found = static_cast<Waits*>(Tcl_GetAssocData(ip, key, nullptr));
  if (found) return *found;
  auto* made = new Waits;
  Tcl_SetAssocData(ip, key, [](ClientData data, Tcl_Interp*) { delete static_cast<Waits*>(data); }, made);
  return *made;
}

bool is_under(const std::string& window, std::string_view toplevel) {
  return !toplevel.empty() && (window == toplevel || window.starts_with(std::string(toplevel) + "."));
}

// The program's windows on the screen, from the bottom of the window
// manager's stacking to its top; a menu or a combo box's list, which take
// no keyboard of their own, and the windows under `closing` left out.
Stacking stacking(std::string_view closing = {}) {
  Stacking stacked;
  for (const Obj& window : call({"wm", "stackorder", "."}).to_list()) {
    const std::string path = window.str();
    if (is_under(path, closing) || call({"wm", "overrideredirect", path}).to_bool()) continue;
    stacked.push_back(path);
  }
  return stacked;
}

struct WindowArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool overlaps(const WindowArea& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};

// The inside of a toplevel on the screen.
WindowArea window_area(const std::string& toplevel) {
  return {call({"winfo", "rootx", toplevel}).to_int(), call({"winfo", "rooty", toplevel}).to_int(),
          call({"winfo", "width", toplevel}).to_int(), call({"winfo", "height", toplevel}).to_int()};
}

}  // namespace

KeyboardWait::KeyboardWait() {
  if (!alive()) return;
  Stacking now;
  try {
    now = stacking();
  } catch (const TclError&) {
    // The main window has gone: no window is on the screen.
  }
  waits().open.push_back(std::move(now));
}

KeyboardWait::~KeyboardWait() {
  runtime::guarded("the end of a wait for the user", [] {
    if (!alive()) return;
    Waits& w = waits();
    if (w.open.empty()) return;
    w.last = std::move(w.open.back());
    w.open.pop_back();
  });
}

std::string keyboard_back_to(std::string_view widget, std::string_view closing) {
  if (!window_exists(widget)) return {};
  const Waits& w = waits();
  const Stacking* before = !w.open.empty() ? &w.open.back() : w.last ? &*w.last : nullptr;
  if (!before) return std::string(widget);
  const std::string top = call({"winfo", "toplevel", Obj(widget)}).str();
  const Stacking now = stacking(closing);
  const auto mine = std::find(now.begin(), now.end(), top);
  const auto mine_before = std::find(before->begin(), before->end(), top);
  // A window that is not on the screen now, or was not then, has nothing
  // come over it.
  if (mine == now.end() || mine + 1 == now.end() || mine_before == before->end()) return std::string(widget);
  const WindowArea area = window_area(top);
  const bool covered = std::any_of(mine + 1, now.end(), [&](const std::string& above) {
    const auto then = std::find(before->begin(), before->end(), above);
    const bool came_over = then == before->end() || then < mine_before;
    return came_over && window_area(above).overlaps(area);
  });
  if (!covered) return std::string(widget);
  return call({"focus", "-lastfor", now.back()}).str();
}

void focus_back(std::string_view window) {
  const std::string target = keyboard_back_to(window);
  if (!target.empty()) call({"focus", "-force", target});
}

}  // namespace folio::tk
