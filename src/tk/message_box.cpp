// Message boxes built from Tk widgets. Each box waits on a state of its own in
// a nested event loop, so boxes can be stacked: a box opened while another
// waits neither closes nor answers the other. The look and the key handling
// follow Tk's own message box.
#include "tk/message_box.h"

#include <tk.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "tk/focus_back.h"
#include "tk/host_internal.h"
#include "tk/window_manners.h"

namespace folio::tk {

namespace {

struct BoxSeamState {
  std::mutex mutex;
  std::vector<box_seam::Shown> shown;
  std::deque<BoxAnswer> script;
  bool answer_unscripted = false;
};

BoxSeamState& box_seam_state() {
  static BoxSeamState s;
  return s;
}

// Paths of the boxes on screen (UI thread only).
std::vector<std::string>& open_paths() {
  static std::vector<std::string> paths;
  return paths;
}

struct ButtonRow {
  BoxAnswer answer;
  const char* name;
  const char* label;
};

std::vector<ButtonRow> buttons_of(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::yes_no: return {{BoxAnswer::yes, "yes", "Yes"}, {BoxAnswer::no, "no", "No"}};
    case BoxButtons::ok_cancel: return {{BoxAnswer::ok, "ok", "OK"}, {BoxAnswer::cancel, "cancel", "Cancel"}};
    case BoxButtons::ok: break;
  }
  return {{BoxAnswer::ok, "ok", "OK"}};
}

// The first button is the default one (Return, the time-out).
BoxAnswer default_answer(BoxButtons buttons) { return buttons_of(buttons).front().answer; }

// Escape, the window frame's close and a box destroyed with its owner answer
// as the last button does: Cancel, No, or OK when OK is the only one.
BoxAnswer closing_answer(BoxButtons buttons) { return buttons_of(buttons).back().answer; }

const char* icon_of(BoxKind kind, BoxButtons buttons) {
  // A question shows the question mark, whatever its kind.
  if (buttons == BoxButtons::yes_no) return "::tk::icons::question";
  switch (kind) {
    case BoxKind::warning: return "::tk::icons::warning";
    case BoxKind::error: return "::tk::icons::error";
    case BoxKind::info: break;
  }
  return "::tk::icons::information";
}

bool exists(const std::string& path) { return !path.empty() && window_exists(path); }

// Windows can only be made while Tk's main window lives.
bool toolkit_has_windows() { return alive() && Tk_MainWindow(interp()) != nullptr; }

void take_focus(const std::string& window) {
  if (window.empty() || !toolkit_has_windows()) return;
  try {
    focus_back(window);
  } catch (const TclError&) {
    // The window went while the box was open: nobody takes the focus.
  }
}

// True when the program's keyboard focus is in the toplevel `window`.
bool holds_keyboard(const std::string& window) {
  const std::string focus = call({"focus"}).str();
  return focus == window || focus.starts_with(window + ".");
}

// What the box changed of the focus and the grab, to put back when it closes.
struct FocusGrab {
  std::string focus;
  std::string grab;
  std::string grab_status;
};

FocusGrab save_focus_and_grab() {
  FocusGrab saved;
  saved.focus = call({"focus"}).str();
  saved.grab = call({"grab", "current", "."}).str();
  if (exists(saved.grab)) saved.grab_status = call({"grab", "status", saved.grab}).str();
  return saved;
}

void grab_and_focus(const std::string& box, const std::string& focus_to) {
  try {
    call({"grab", box});
  } catch (const TclError&) {
    // Another application holds the grab: the box still works without one.
  }
  call({"focus", focus_to});
}

// `keys_in_box`: the box had the keyboard when it was last looked at.
void restore_focus_and_grab(const std::string& box, const FocusGrab& saved, bool keys_in_box) {
  // Back where it was, unless a window that came up meanwhile covers that
  // window now: then to the window on top. A box destroyed with its owner
  // (a notice whose time ran out) took the program's record of the keyboard
  // with it; when it had the keyboard, the keyboard goes back by force: no
  // window manager hands it on when there is none.
  if (exists(saved.focus)) {
    const bool taken_with_box = keys_in_box && !exists(box) && call({"focus"}).str().empty();
    const std::string back = keyboard_back_to(saved.focus, box);
    if (taken_with_box) {
      call({"focus", "-force", back});
    } else {
      call({"focus", back});
    }
  }
  if (exists(box)) {
    call({"grab", "release", box});
    call({"destroy", box});
  }
  if (exists(saved.grab) && call({"winfo", "ismapped", saved.grab}).to_bool()) {
    try {
      if (saved.grab_status == "global") {
        call({"grab", "-global", saved.grab});
      } else {
        call({"grab", saved.grab});
      }
    } catch (const TclError&) {
    }
  }
}

// The text as the box shows it. A box keeps to the screen: when the lines of
// `text`, wrapped at `wrap` pixels in `font`, would make it taller than the
// screen allows, lines are left out of the middle, and a line in their place
// says how many there were. The text's opening and its closing (the advice
// after a list, say) stay whole, and what is left out is the middle of the
// list between them. A line too long for the room left is cut where the
// room ends, with an ellipsis. The whole text stays in the seam's record.
std::string text_that_fits(const std::string& box, const std::string& text, int wrap, const char* font_name) {
  Tk_Window window = tk_window_of(box);
  if (!window) return text;
  Tk_Font font = Tk_GetFont(interp(), window, font_name);
  if (!font) return text;
  Tk_FontMetrics metrics{};
  Tk_GetFontMetrics(font, &metrics);
  const int line_height = std::max(1, metrics.linespace);
  // Room for the frame, the margins and the button row as well.
  const int room = call({"winfo", "screenheight", box}).to_int() - 220;
  const int max_lines = std::max(6, room / line_height);

  std::vector<std::string_view> lines;
  for (std::size_t pos = 0;;) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    lines.emplace_back(text.data() + pos, end - pos);
    if (end == text.size()) break;
    pos = end + 1;
  }
  // How many screen lines a line of the text takes (measured once, and only
  // for the lines near either end that may be shown), and the characters of
  // it that fit in `keep` of them.
  std::vector<int> heights(lines.size(), 0);
  const auto layout_of = [&](std::size_t i, int* width, int* height) {
    const std::string line(lines[i]);
    return Tk_ComputeTextLayout(font, line.c_str(), -1, wrap, TK_JUSTIFY_LEFT, 0, width, height);
  };
  const auto height_of = [&](std::size_t i) {
    if (heights[i] == 0) {
      int width = 0;
      int height = 0;
      Tk_FreeTextLayout(layout_of(i, &width, &height));
      heights[i] = std::max(1, height / line_height);
    }
    return heights[i];
  };
  const auto chars_in = [&](std::size_t i, int keep) {
    int width = 0;
    int height = 0;
    Tk_TextLayout layout = layout_of(i, &width, &height);
    const int chars = Tk_PointToChar(layout, 0, keep * line_height);
    Tk_FreeTextLayout(layout);
    return chars;
  };

  // Lines [0, front) and [back, n) are shown; one screen line stays free for
  // the count. The front takes half the room, the back the rest, and what
  // either leaves goes to the other.
  const int budget = max_lines - 1;
  std::size_t front = 0;
  std::size_t back = lines.size();
  int used = 0;
  while (front < back && used + height_of(front) <= budget - budget / 2) used += height_of(front++);
  while (back > front && used + height_of(back - 1) <= budget) used += height_of(--back);
  while (front < back && used + height_of(front) <= budget) used += height_of(front++);
  std::string cut_line;
  if (front < back) {
    if (back - front == 1 && used + height_of(front) <= max_lines) {
      front = back;  // the one line left takes the count's place
    } else if (used < budget) {
      // The part of a long line that fits, ended by an ellipsis.
      const std::string line(lines[front]);
      cut_line = std::string(line.c_str(), Tcl_UtfAtIndex(line.c_str(), chars_in(front, budget - used))) + "…";
      ++front;
    }
  }
  Tk_FreeFont(font);
  if (front >= back && cut_line.empty()) return text;

  std::string out;
  bool first = true;
  const auto add = [&out, &first](std::string_view line) {
    if (!first) out += '\n';
    first = false;
    out += line;
  };
  for (std::size_t i = 0; i < front - (cut_line.empty() ? 0 : 1); ++i) add(lines[i]);
  if (!cut_line.empty()) add(cut_line);
  if (back > front) add("…(還有 " + std::to_string(back - front) + " 行未顯示)");
  for (std::size_t i = back; i < lines.size(); ++i) add(lines[i]);
  return out;
}

struct BoxState {
  std::optional<BoxAnswer> answer;
  void give(BoxAnswer a) {
    if (!answer) answer = a;
  }
};

// Builds the widgets of `box` and places it; the buttons and keys answer
// through `state`.
void build_box(const std::string& box, const BoxRequest& r, const std::string& owner_top,
               const std::shared_ptr<BoxState>& state) {
  const auto buttons = buttons_of(r.buttons);
  const BoxAnswer closing = closing_answer(r.buttons);

  call({"wm", "withdraw", box});
  // Some window managers show the window's name for an empty title.
  call({"wm", "title", box, r.title.empty() ? std::string(" ") : r.title});
  call({"wm", "iconname", box, "Dialog"});
  // The box stays above its owner's window. A box without an owner (or with
  // a hidden one) stays above the window it gives the focus back to, or else
  // the program's window that has the focus, or else (the user works in
  // another program) the program's window on top of the others, or else the
  // main window: a window manager keeps a transient window above its master
  // only, so a box of the main window could open behind the window the user
  // works in. A box made transient for a hidden window would stay hidden with
  // it.
  std::string focused;
  if (const std::string f = call({"focus"}).str(); !f.empty() && exists(f)) focused = call({"winfo", "toplevel", f}).str();
  std::string refocus_top;
  if (exists(r.refocus)) refocus_top = call({"winfo", "toplevel", r.refocus}).str();
  std::string on_top;
  if (focused.empty()) {
    const std::vector<Obj> stacked = call({"wm", "stackorder", "."}).to_list();
    if (!stacked.empty()) on_top = stacked.back().str();
  }
  for (const std::string& master : {owner_top, refocus_top, focused, on_top, std::string(".")}) {
    if (exists(master) && call({"wm", "state", master}).str() == "normal") {
      call({"wm", "transient", box, master});
      break;
    }
  }
  call({"wm", "attributes", box, "-type", "dialog"});

  const std::string dismiss = command([state, closing] { state->give(closing); }, box);
  call({"wm", "protocol", box, "WM_DELETE_WINDOW", dismiss});

  // A white message area over a button row in the theme's colour.
  const std::string top = box + ".top";
  const std::string bottom = box + ".bot";
  call({"ttk::frame", bottom, "-padding", Obj::list({Obj(8), Obj(6)})});
  call({"pack", bottom, "-side", "bottom", "-fill", "x"});
  call({"frame", top, "-background", "white"});
  call({"pack", top, "-side", "top", "-fill", "both", "-expand", 1});

  const std::string icon = box + ".icon";
  const std::string msg = box + ".msg";
  call({"label", icon, "-image", icon_of(r.kind, r.buttons), "-background", "white"});
  const int wrap = call({"winfo", "pixels", box, "4i"}).to_int();
  call({"label", msg, "-anchor", "nw", "-justify", "left", "-text", text_that_fits(box, r.text, wrap, "TkDefaultFont"),
        "-wraplength", wrap, "-background", "white", "-foreground", "black", "-font", "TkDefaultFont"});
  call({"grid", icon, msg, "-in", top, "-sticky", "nw", "-pady", Obj::list({Obj(18), Obj(18)})});
  call({"grid", "configure", icon, "-padx", Obj::list({Obj(16), Obj(12)})});
  call({"grid", "configure", msg, "-padx", Obj::list({Obj(0), Obj(20)}), "-sticky", "news"});
  call({"grid", "columnconfigure", top, 1, "-weight", 1, "-minsize", 200});
  call({"grid", "rowconfigure", top, 0, "-weight", 1});

  // The buttons sit at the right, the default one first.
  call({"grid", "columnconfigure", bottom, 0, "-weight", 1});
  int column = 1;
  for (const ButtonRow& row : buttons) {
    const std::string path = box + "." + row.name;
    const BoxAnswer answer = row.answer;
    const std::string pressed = command([state, answer] { state->give(answer); }, box);
    call({"ttk::button", path, "-text", row.label, "-command", pressed, "-default",
          answer == buttons.front().answer ? "active" : "normal"});
    call({"grid", path, "-in", bottom, "-row", 0, "-column", column, "-padx", 4, "-pady", 4, "-sticky", "e"});
    call({"grid", "columnconfigure", bottom, column, "-uniform", "buttons"});
    ++column;
  }

  // Return presses the button that has the focus; the focused button shows
  // the default ring. The window manager may give the box itself the focus
  // before its buttons are on the screen: the keys then act on the button
  // that had the focus last, the default one at first, and the focus goes on
  // to that button as soon as it is on the screen.
  const std::string default_button = box + "." + buttons.front().name;
  const auto target = [box, default_button](const std::string& widget) {
    if (widget != box) {
      const std::string cls = call({"winfo", "class", widget}).str();
      return cls == "TButton" || cls == "Button" ? widget : std::string();
    }
    const std::string last = call({"focus", "-lastfor", box}).str();
    return last != box && exists(last) ? last : default_button;
  };
  const auto press = [target](const std::string& widget) {
    const std::string button = target(widget);
    if (exists(button)) call({button, "invoke"});
  };
  const std::string on_return = command(
      [press](Args args) {
        press(args[1].str());
        return Obj();
      },
      box);
  // A focused button presses itself on space.
  const std::string on_space = command(
      [box, press](Args args) {
        if (args[1].str() == box) press(box);
        return Obj();
      },
      box);
  const std::string pass_focus_on = command(
      [box, target] {
        if (call({"focus"}).str() != box) return;
        const std::string button = target(box);
        if (exists(button) && call({"winfo", "ismapped", button}).to_bool()) call({"focus", button});
      },
      box);
  const auto ring = [](const char* look) {
    return [look](Args args) {
      const Obj widget = args[1];
      if (exists(widget.str()) && call({"winfo", "class", widget}).str() == "TButton") {
        call({widget, "configure", "-default", look});
      }
      return Obj();
    };
  };
  const std::string focus_in = command(
      [box, ring_on = ring("active"), pass_focus_on](Args args) {
        if (args[1].str() != box) return ring_on(args);
        call({pass_focus_on});
        return Obj();
      },
      box);
  call({"bind", box, "<Return>", Obj::list({on_return, "%W"})});
  call({"bind", box, "<KP_Enter>", Obj::list({on_return, "%W"})});
  call({"bind", box, "<space>", Obj::list({on_space, "%W"})});
  call({"bind", box, "<Escape>", dismiss});
  call({"bind", box, "<FocusIn>", Obj::list({focus_in, "%W"})});
  call({"bind", box, "<FocusOut>", Obj::list({command(ring("normal"), box), "%W"})});
  for (const ButtonRow& row : buttons) call({"bind", box + "." + row.name, "<Map>", pass_focus_on});

  if (owner_top.empty()) {
    call({"::tk::PlaceWindow", box});
  } else {
    call({"::tk::PlaceWindow", box, "widget", owner_top});
  }
}

BoxAnswer show_on_ui_thread(const BoxRequest& r) {
  // Where the keyboard goes when the box has closed looks at the windows
  // that came up while it was open.
  const KeyboardWait wait;
  auto state = std::make_shared<BoxState>();
  std::string owner_top;
  if (exists(r.owner)) owner_top = call({"winfo", "toplevel", r.owner}).str();
  // The box is a child of its owner's top-level window, so destroying the
  // owner closes the box as a dismissal.
  const std::string box = new_path(owner_top.empty() ? "." : owner_top, "box");
  const std::string default_button = box + "." + buttons_of(r.buttons).front().name;
  const FocusGrab saved = save_focus_and_grab();

  // The program's class, as every window of the program has.
  call({"toplevel", box, "-class", "Folioware"});
  // Tk serves queued window events while it maps a window or takes a grab,
  // so posted steps may run while the box is being built, and a step may
  // answer or destroy it before it is complete.
  struct Listed {
    std::string box;
    ~Listed() { std::erase(open_paths(), box); }
  } listed{box};
  try {
    build_box(box, r, owner_top, state);
    grab_and_focus(box, default_button);
    // A box shown while the user works in the program takes the keyboard,
    // whatever came up just before it; one shown while the user works in
    // another program waits for them (a click on any window of the program
    // brings it forward).
    if (!saved.focus.empty()) activate_when_on_screen(box);
    open_paths().push_back(box);
  } catch (const TclError&) {
    if (toolkit_has_windows() && exists(box)) {
      call({"destroy", box});
      throw;
    }
    // The box went while it was being built: a dismissal.
  }

  Obj timer;
  if (r.timeout_ms > 0 && !state->answer && toolkit_has_windows() && exists(box)) {
    const BoxAnswer by_default = buttons_of(r.buttons).front().answer;
    timer = call({"after", r.timeout_ms, command([state, by_default] { state->give(by_default); }, box)});
  }
  // Whether the box had the keyboard when last looked at before it closed.
  bool keys_in_box = false;
  run_until([&] {
    if (state->answer.has_value() || !toolkit_has_windows() || !exists(box)) return true;
    keys_in_box = holds_keyboard(box);
    return false;
  });

  std::erase(open_paths(), box);
  const BoxAnswer answer = state->answer.value_or(closing_answer(r.buttons));
  if (toolkit_has_windows()) {
    try {
      if (!timer.empty()) call({"after", "cancel", timer});
      restore_focus_and_grab(box, saved, keys_in_box);
    } catch (const TclError&) {
      // Windows that the box would give the focus or grab back to are gone.
    }
  }
  take_focus(r.refocus);
  return answer;
}

}  // namespace

BoxAnswer message_box(const BoxRequest& r) {
  std::optional<BoxAnswer> scripted;
  {
    BoxSeamState& s = box_seam_state();
    std::lock_guard lock(s.mutex);
    s.shown.push_back({r.kind, r.buttons, r.title, r.text, r.owner});
    if (!s.script.empty()) {
      scripted = s.script.front();
      s.script.pop_front();
    } else if (s.answer_unscripted) {
      scripted = default_answer(r.buttons);
    }
  }
  if (scripted || !alive()) {
    const BoxAnswer answer = scripted.value_or(default_answer(r.buttons));
    if (!r.refocus.empty() && alive()) {
      post_and_wait([&] {
        const KeyboardWait wait;
        take_focus(r.refocus);
      });
    }
    return answer;
  }
  // A host that goes before the box was shown counts as a dismissal.
  BoxAnswer answer = closing_answer(r.buttons);
  post_and_wait([&] {
    if (toolkit_has_windows()) answer = show_on_ui_thread(r);
  });
  return answer;
}

void show_info(const std::string& t, const std::string& x, const std::string& o) {
  message_box({BoxKind::info, t, x, BoxButtons::ok, o});
}
void show_warning(const std::string& t, const std::string& x, const std::string& o) {
  message_box({BoxKind::warning, t, x, BoxButtons::ok, o});
}
void show_error(const std::string& t, const std::string& x, const std::string& o) {
  message_box({BoxKind::error, t, x, BoxButtons::ok, o});
}
bool ask_yes_no(const std::string& t, const std::string& x, const std::string& o) {
  return message_box({BoxKind::info, t, x, BoxButtons::yes_no, o}) == BoxAnswer::yes;
}

namespace box_seam {

void answer_next(BoxAnswer a) {
  BoxSeamState& s = box_seam_state();
  std::lock_guard lock(s.mutex);
  s.script.push_back(a);
}

std::vector<Shown> shown() {
  BoxSeamState& s = box_seam_state();
  std::lock_guard lock(s.mutex);
  return s.shown;
}

void clear() {
  BoxSeamState& s = box_seam_state();
  std::lock_guard lock(s.mutex);
  s.shown.clear();
  s.script.clear();
}

void answer_unscripted_by_default(bool on) {
  BoxSeamState& s = box_seam_state();
  std::lock_guard lock(s.mutex);
  s.answer_unscripted = on;
}

std::vector<std::string> open_boxes() { return open_paths(); }

}  // namespace box_seam

}  // namespace folio::tk
