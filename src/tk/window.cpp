#include "tk/window.h"

#include <X11/Xlib.h>
#include <tk.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "runtime/log.h"
#include "runtime/process.h"
#include "tk/host_internal.h"
#include "tk/screen_room.h"
#include "tk/window_icon.h"
#include "tk/window_manners.h"
#include "tk/x11_internal.h"

namespace folio::tk {

// ---------------------------------------------------------------- timers

Timer after(int ms, std::function<void()> fn, std::string_view owner) {
  auto name = std::make_shared<std::string>();
  *name = command([name, fn = std::move(fn), owner = std::string(owner)] {
    // The command is spent once it ran; its data stays until it returns.
    delete_command(*name);
    if (owner.empty() || window_exists(owner)) fn();
  });
  return {call({"after", std::max(ms, 0), *name}).str(), *name};
}

void cancel_timer(const Timer& timer) {
  if (!alive() || timer.id.empty()) return;
  call({"after", "cancel", timer.id});
  delete_command(timer.command);
}

namespace {

// `fn` at the event loop's next idle turn, after the idle work pending now.
void at_idle(std::function<void()> fn) {
  auto name = std::make_shared<std::string>();
  *name = command([name, fn = std::move(fn)] {
    delete_command(*name);
    fn();
  });
  call({"after", "idle", *name});
}

void after_two_idle_turns(std::function<void()> fn) {
  at_idle([fn = std::move(fn)]() mutable { at_idle(std::move(fn)); });
}

// A wait for the first map of ".", which a timer ends as well: a window
// manager may keep the window unmapped (started iconified), and the work must
// not wait for the user.
constexpr int kLongestWaitMs = 2000;

struct FirstMapWatch {
  Tk_Window window = nullptr;
  std::function<void()> fn;
  std::shared_ptr<FirstMapWatch>* handler_data = nullptr;  // while the event handler is on
};

void main_window_structure(ClientData data, XEvent* event);

// Ends the wait: the event handler goes, and the work, if still waiting, is
// handed on (when `run`) or dropped.
void end_wait(FirstMapWatch& watch, bool run) {
  if (watch.handler_data) {
    Tk_DeleteEventHandler(watch.window, StructureNotifyMask, main_window_structure, watch.handler_data);
    delete watch.handler_data;  // may hold the last reference to `watch` besides the caller's
    watch.handler_data = nullptr;
  }
  std::function<void()> fn = std::move(watch.fn);
  watch.fn = nullptr;
  if (run && fn) {
    runtime::guarded("waiting for the main window's first drawing", [&] { after_two_idle_turns(std::move(fn)); });
  }
}

void main_window_structure(ClientData data, XEvent* event) {
  if (event->type != MapNotify && event->type != DestroyNotify) return;
  const std::shared_ptr<FirstMapWatch> watch = *static_cast<std::shared_ptr<FirstMapWatch>*>(data);
  end_wait(*watch, event->type == MapNotify);
}

}  // namespace

void when_main_window_drawn(std::function<void()> fn) {
  Tk_Window main = Tk_MainWindow(interp());
  const bool waits = main && !Tk_IsMapped(main) && call({"wm", "state", "."}).str() == "normal";
  if (!waits) {
    after_two_idle_turns(std::move(fn));
    return;
  }
  auto watch = std::make_shared<FirstMapWatch>();
  watch->window = main;
  watch->fn = std::move(fn);
  watch->handler_data = new std::shared_ptr<FirstMapWatch>(watch);
  Tk_CreateEventHandler(main, StructureNotifyMask, main_window_structure, watch->handler_data);
  after(kLongestWaitMs, [watch] { end_wait(*watch, true); }, ".");
}

// ---------------------------------------------------------------- icons

bool set_icon_logged(std::string_view window, const std::filesystem::path& icon_file) {
  try {
    set_window_icon(window, icon_file);
    return true;
  } catch (const std::exception& e) {
    // The icon is cosmetic: the window goes on with the toolkit's own.
    log_line(std::string("[err]設定視窗圖示失敗 ") + e.what());
    return false;
  }
}

// ---------------------------------------------------------------- guard

WidgetGuard::~WidgetGuard() {
  if (path_.empty() || !alive() || !on_ui_thread()) return;
  runtime::guarded("destroying " + path_, [this] {
    if (window_exists(path_)) call({"destroy", path_});
  });
}

// ---------------------------------------------------------------- Toplevel

namespace {

// The X window that the window manager manages for a toplevel: Tk's
// wrapper, the parent of the toplevel's own X window. None until the window
// was first mapped.
struct Wrapper {
  Display* display = nullptr;
  Window root = None;
  Window window = None;
};

Wrapper toplevel_wrapper(const std::string& path) {
  Tk_Window tkwin = tk_window_of(path);
  const Window window = wrapper_of(tkwin);
  if (window == None) return {};
  return {Tk_Display(tkwin), RootWindowOfScreen(Tk_Screen(tkwin)), window};
}

// Asks the window manager to activate (raise and focus) the toplevel, as a
// pager would: the user asked for the window. Without a window manager
// nobody answers and nothing changes.
void ask_window_manager_to_activate(const Wrapper& wrapper) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = wrapper.window;
  event.xclient.message_type = XInternAtom(wrapper.display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: a pager, on the user's behalf
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(wrapper.display, wrapper.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(wrapper.display);
}

// Raises a toplevel that has been mapped (Tk cannot restack one that never
// was: the window manager puts a new window on top anyway).
void bring_forward(const std::string& path, bool activate) {
  const Wrapper wrapper = toplevel_wrapper(path);
  if (wrapper.window == None) return;
  call({"raise", path});
  if (activate && call({"winfo", "ismapped", path}).to_bool()) ask_window_manager_to_activate(wrapper);
}

// The outer top-left corner of the frame that the window manager put around
// a mapped toplevel, on the root window; the wrapper's own place when nobody
// frames it. This is the place that `wm geometry +x+y` gives a window.
std::optional<std::pair<int, int>> frame_position(const std::string& path) {
  const Wrapper wrapper = toplevel_wrapper(path);
  if (wrapper.window == None) return std::nullopt;
  const Window outer = outermost_below_root(wrapper.display, wrapper.window);
  if (outer == None) return std::nullopt;
  Window root = None;
  int x = 0;
  int y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(wrapper.display, outer, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  return std::pair{x, y};
}

// What the window manager is asked for on behalf of the toolkit's windows,
// kept with the interpreter and gone with it.
struct WindowManners {
  // Activations asked for by show(), in the order asked: each waits until its
  // window is on the screen, and none goes before an earlier one, so that the
  // window shown last ends in front.
  struct Activation {
    std::string path;
    int tries = 0;
  };
  std::deque<Activation> activations;
  bool polling = false;
  // Where the frames of hidden windows stood when they were hidden.
  std::map<std::string, std::pair<int, int>, std::less<>> hidden_at;
  // The toplevels given a size: whether each has been kept within the work
  // area since that size was given or the window was last shown.
  std::map<std::string, bool, std::less<>> kept_within;
};

WindowManners& manners() {
  static const char* const key = "folio::window_manners";
  Tcl_Interp* ip = interp();
  auto* found = static_cast<WindowManners*>(Tcl_GetAssocData(ip, key, nullptr));
  if (found) return *found;
  auto* made = new WindowManners;
  Tcl_SetAssocData(ip, key, [](ClientData data, Tcl_Interp*) { delete static_cast<WindowManners*>(data); }, made);
  return *made;
}

// ---- keeping windows within the work area
//
// A window is never larger than its screen's work area holds: the size it
// is given is cut to the room there (tk/screen_room.h), and once the window
// manager has framed it, when the frame's size is known, it is cut to the
// room under that frame and moved, where it reaches past the work area,
// into it. That size is then the one Tk keeps for the window as well: a
// window manager that cut the window itself (as openbox does at a first
// map) did so in answer to Tk's own request, which Tk does not take as the
// window's size, and would give the window its uncut size back the next
// time it maps it. After that the window is the user's to move and resize;
// each show() looks again, so a window shown again is within the work area
// as it is then.

// A geometry text of Tk's ("=WxH+X+Y", each part optional) that gives a
// size, with that size cut to the room the work area leaves now: under the
// window's frame where the window manager has said how large that is, else
// the whole area. Nothing for a text without a size.
std::optional<std::string> sized_within_room(const std::string& path, std::string_view geometry) {
  std::string_view rest = geometry;
  if (rest.starts_with('=')) rest.remove_prefix(1);
  const char* const end = rest.data() + rest.size();
  int width = 0;
  int height = 0;
  const auto [width_end, width_error] = std::from_chars(rest.data(), end, width);
  if (width_error != std::errc() || width_end == end || *width_end != 'x') return std::nullopt;
  const auto [height_end, height_error] = std::from_chars(width_end + 1, end, height);
  if (height_error != std::errc() || height_end == width_end + 1) return std::nullopt;
  const Size room = room_within(work_area(path), frame_sides(path).value_or(FrameSides{}));
  return std::to_string(std::min(width, room.width)) + "x" + std::to_string(std::min(height, room.height)) +
         std::string(height_end, end);
}

// Once the window manager has framed the window, the window is cut to the
// room under its frame and moved into the work area where it reaches past
// it; its size is given to Tk again either way, so Tk keeps the size shown.
void keep_within_work_area(const std::string& path) {
  WindowManners& m = manners();
  const auto fit = m.kept_within.find(path);
  if (fit == m.kept_within.end() || fit->second || !call({"winfo", "ismapped", path}).to_bool()) return;
  const std::optional<FrameSides> sides = frame_sides(path);
  if (!sides) return;  // not framed yet, or by a window manager that does not say how
  fit->second = true;
  const Placement now{call({"winfo", "width", path}).to_int(), call({"winfo", "height", path}).to_int(),
                      call({"winfo", "rootx", path}).to_int() - sides->left,
                      call({"winfo", "rooty", path}).to_int() - sides->top};
  const Placement kept = kept_within(now, work_area(path), *sides);
  std::string geometry = std::to_string(kept.width) + "x" + std::to_string(kept.height);
  if (kept.x != now.x || kept.y != now.y) geometry += "+" + std::to_string(kept.x) + "+" + std::to_string(kept.y);
  call({"wm", "geometry", path, geometry});
}

// From now on the toplevel `path` is kept within the work area, once more.
void keep_within_work_area_from_now(const std::string& path) {
  WindowManners& m = manners();
  const auto [fit, fresh] = m.kept_within.insert_or_assign(path, false);
  if (fresh) {
    on_toplevel_structure(path, [path] { keep_within_work_area(path); });
    on_destroy(path, [path] {
      if (alive()) manners().kept_within.erase(path);
    });
  }
}

// A window mapped just now reaches the window manager once Tk has caught up,
// and is on the screen once the window manager has framed it: the queue is
// looked at every 20 ms, and a window not on the screen after 50 looks is
// given up.
constexpr int kActivationTries = 50;

void poll_activations() {
  WindowManners& m = manners();
  while (!m.activations.empty()) {
    WindowManners::Activation& head = m.activations.front();
    const std::string path = head.path;
    if (!window_exists(path) || call({"wm", "state", path}).str() != "normal") {
      m.activations.pop_front();  // gone, or hidden again
    } else if (call({"winfo", "ismapped", path}).to_bool()) {
      m.activations.pop_front();
      bring_forward(path, true);
    } else if (--head.tries <= 0) {
      m.activations.pop_front();
    } else {
      break;
    }
  }
  m.polling = !m.activations.empty();
  if (m.polling) after(20, poll_activations);
}

void activate_when_mapped(const std::string& path) {
  WindowManners& m = manners();
  std::erase_if(m.activations, [&path](const WindowManners::Activation& a) { return a.path == path; });
  m.activations.push_back({path, kActivationTries});
  if (m.polling) return;
  m.polling = true;
  after(0, poll_activations);
}

// A toplevel came on the screen. One that came up by itself (a new window,
// a box) while show() still waits to bring others forward was shown after
// them: they are left where they stand, so that it stays in front (the
// window manager puts a new window on top). The windows that show() itself
// maps keep their order.
void toplevel_mapped(const std::string& path) {
  WindowManners& m = manners();
  const auto queued = [&path](const WindowManners::Activation& a) { return a.path == path; };
  if (std::any_of(m.activations.begin(), m.activations.end(), queued)) return;
  m.activations.clear();
}

// The toplevel that Tk put into the wrapper `window`, if it is one that the
// window manager manages (no menu, no window embedded elsewhere).
std::string toplevel_in_wrapper(Display* display, Window window) {
  Tk_Window wrapper = Tk_IdToWindow(display, window);
  if (!wrapper || !(reinterpret_cast<Tk_FakeWin*>(wrapper)->flags & TK_WRAPPER)) return {};
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return {};
  std::string path;
  for (unsigned int i = 0; i < count && path.empty(); ++i) {
    Tk_Window child = Tk_IdToWindow(display, children[i]);
    if (!child || !Tk_IsTopLevel(child) || !Tk_PathName(child)) continue;
    const bool managed =
        !Tk_Attributes(child)->override_redirect && !(reinterpret_cast<Tk_FakeWin*>(child)->flags & TK_EMBEDDED);
    if (managed) path = Tk_PathName(child);
  }
  if (children) XFree(children);
  return path;
}

int watch_maps(ClientData, XEvent* event) {
  if (event->type != MapNotify || event->xmap.event != event->xmap.window || !alive() || !on_ui_thread()) return 0;
  const std::string path = toplevel_in_wrapper(event->xany.display, event->xmap.window);
  if (!path.empty()) runtime::guarded("a toplevel's mapping", [&] { toplevel_mapped(path); });
  return 0;
}

// Every toplevel names the process and the machine it belongs to, so that a
// window manager can offer to end a program that hangs: Tk writes both
// properties onto the wrapper (at the first map for a toplevel not mapped
// yet, so the window manager finds them when it takes the window on).
void mark_with_process(const std::string& toplevel, const std::string& machine) {
  if (window_exists(toplevel)) call({"wm", "client", toplevel, machine});
}

std::string machine_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace

void activate_when_on_screen(const std::string& path) { activate_when_mapped(path); }

void activate_now(const std::string& path) { bring_forward(path, true); }

void watch_toplevels() {
  const std::string machine = machine_name();
  mark_with_process(".", machine);
  // Every toplevel made later, by the program or by the toolkit's own
  // scripts (the file and folder dialogs), as the toplevel command returns it.
  const std::string marker = command([machine](Args args) {
    // The words: the command as called, its result code, its result, "leave".
    if (args.size() >= 4 && args[2].str() == "0") mark_with_process(args[3].str(), machine);
    return Obj();
  });
  call({"trace", "add", "execution", "toplevel", "leave", marker});
  Tk_CreateGenericHandler(watch_maps, nullptr);
}

void stop_watching_toplevels() { Tk_DeleteGenericHandler(watch_maps, nullptr); }

Toplevel::Toplevel(std::string_view parent, const ToplevelOptions& o)
    : Widget(o.path.empty() ? new_path(parent, o.kind.empty() ? "window" : o.kind) : o.path) {
  call({"toplevel", path_, "-class", "Folioware"});
  if (o.hidden) hide();
  if (!o.title.empty()) set_title(o.title);
  if (o.resizable) set_resizable(*o.resizable, *o.resizable);
  if (!o.geometry.empty()) set_geometry(o.geometry);
  if (!o.icon.empty()) set_icon_logged(path_, o.icon);
  if (o.on_close) on_close(o.on_close);
}

Toplevel Toplevel::existing(std::string path) { return Toplevel(std::move(path)); }

void Toplevel::set_title(std::string_view title) const { call({"wm", "title", path_, Obj(title)}); }
void Toplevel::set_geometry(std::string_view geometry) const {
  const std::optional<std::string> sized = sized_within_room(path_, geometry);
  if (!sized) {
    call({"wm", "geometry", path_, Obj(geometry)});
    return;
  }
  keep_within_work_area_from_now(path_);
  call({"wm", "geometry", path_, Obj(*sized)});
}
void Toplevel::set_resizable(bool width, bool height) const {
  call({"wm", "resizable", path_, Obj(width ? 1 : 0), Obj(height ? 1 : 0)});
}
void Toplevel::on_close(std::function<void()> fn) const {
  call({"wm", "protocol", path_, "WM_DELETE_WINDOW", command(std::move(fn), path_)});
}

void Toplevel::show() const {
  // A window manager places a window mapped again as it would a new one:
  // the window goes back where its frame stood when it was hidden.
  WindowManners& m = manners();
  if (const auto place = m.hidden_at.find(path_); place != m.hidden_at.end()) {
    if (state() == "withdrawn") {
      const auto [x, y] = place->second;
      set_geometry("+" + std::to_string(x) + "+" + std::to_string(y));
    }
    m.hidden_at.erase(place);
  }
  // Kept within the work area as it is now, once the window is on the screen.
  if (const auto fit = m.kept_within.find(path_); fit != m.kept_within.end()) fit->second = false;
  call({"wm", "deiconify", path_});
  bring_forward(path_, false);
  activate_when_mapped(path_);
}

void Toplevel::hide() const {
  if (call({"winfo", "ismapped", path_}).to_bool()) {
    if (const auto place = frame_position(path_)) manners().hidden_at[path_] = *place;
  }
  call({"wm", "withdraw", path_});
}
void Toplevel::grab() const { call({"grab", "set", path_}); }

void Toplevel::place_as_dialog_of(std::string_view owner, int width, int height) const {
  const int screen_width = call({"winfo", "screenwidth", path_}).to_int();
  const int screen_height = call({"winfo", "screenheight", path_}).to_int();
  int x = (screen_width - width) / 2;
  int y = (screen_height - height) / 2;
  const std::string top = window_exists(owner) ? call({"winfo", "toplevel", Obj(owner)}).str() : std::string();
  // A window made transient for one that is not on the screen would stay
  // hidden with it under some window managers.
  if (!top.empty() && call({"winfo", "viewable", top}).to_bool()) {
    call({"wm", "transient", path_, top});
    // Frame over frame: with the same decorations on both, the dialog's
    // middle is the owner's middle.
    if (const auto frame = frame_position(top)) {
      x = frame->first + (call({"winfo", "width", top}).to_int() - width) / 2;
      y = frame->second + (call({"winfo", "height", top}).to_int() - height) / 2;
      x = std::clamp(x, 0, std::max(0, screen_width - width));
      y = std::clamp(y, 0, std::max(0, screen_height - height));
    }
  }
  set_geometry(std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
               std::to_string(y));
}

void Toplevel::focus_on(std::string_view widget) const {
  // Tk keeps a focus asked for before the widget is on the screen until it
  // is, but gives that up when the window manager hands the focus to the
  // window meanwhile; the window then has it itself.
  const std::string pass_on = command(
      [top = path_, target = std::string(widget)] {
        if (!window_exists(target) || call({"focus"}).str() != top) return;
        if (call({"winfo", "ismapped", target}).to_bool()) call({"focus", target});
      },
      path_);
  call({"bind", path_, "<FocusIn>", "+" + pass_on});
  call({"bind", Obj(widget), "<Map>", "+" + pass_on});
  call({"focus", Obj(widget)});
}

std::string Toplevel::state() const { return call({"wm", "state", path_}).str(); }

BoxAnswer Toplevel::message_box(BoxRequest request, bool focus_back) const {
  if (focus_back && request.refocus.empty()) request.refocus = path_;
  return tk::message_box(request);
}
void Toplevel::show_info(const std::string& title, const std::string& text) const {
  message_box({.kind = BoxKind::info, .title = title, .text = text});
}
void Toplevel::show_warning(const std::string& title, const std::string& text) const {
  message_box({.kind = BoxKind::warning, .title = title, .text = text});
}
void Toplevel::show_error(const std::string& title, const std::string& text) const {
  message_box({.kind = BoxKind::error, .title = title, .text = text});
}
bool Toplevel::ask_yes_no(const std::string& title, const std::string& text) const {
  return message_box({.kind = BoxKind::info, .title = title, .text = text, .buttons = BoxButtons::yes_no}) ==
         BoxAnswer::yes;
}

}  // namespace folio::tk
