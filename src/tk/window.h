// The one way a window of this program is built. A window is a Toplevel (Tk
// class "Folioware", so the desktop groups it with the main window) made
// with its title, size and icon in one step; its widgets are the typed
// handles of tk/basic_widgets.h and tk/themed.h, placed with their pack and
// grid methods; its boxes go through Toplevel::message_box, which gives the
// window the focus back once a box has closed; its file and folder dialogs
// are those of tk/file_dialog.h.
//
// Lifetime rule for commands. Whatever a C++ command reaches must live as
// long as the command, and commands live as long as the widget that owns
// them (tk::command with an owner, and every command given to a widget
// handle). So:
//   - A window's state is a class held by std::shared_ptr: its commands
//     capture that pointer (never a raw `this`), and the state goes when the
//     window and its commands have gone. keep_with() ties state that no
//     command holds to the window as well.
//   - An object owned elsewhere whose commands capture `this` (the picker,
//     the main window's canvas and tool bar) holds a WidgetGuard for the
//     widget that owns those commands: when the object goes first, the
//     guard destroys the widget and its commands with it.
//
// Threads: every call here is UI-thread only (tk::interp() stops a program
// built for tests or debugging that breaks the rule), except post_to and the
// boxes, which any thread may call.
//
// Example, a window with a list and a button (docs/adding-a-window.md has
// more):
//
//   struct Editor { tk::Toplevel window; tk::Listbox list; void add(); };
//   auto state = std::make_shared<Editor>();
//   state->window = tk::Toplevel(owner, {.title = "排程編輯器", .geometry = "800x500", .icon = icon_file});
//   state->list = tk::Listbox(state->window.path(), {.font = tk::Font{"Cascadia Mono SemiBold", 11}});
//   state->list.pack({.side = "left", .fill = "both", .expand = true, .padx = 10});
//   tk::Button(state->window.path(), {.text = "新增", .command = [state] { state->add(); }})
//       .pack({.side = "bottom", .pady = 10});
//   // In Editor::add, a box that gives the window the focus back:
//   //   window.show_warning("警告", "尚未選取!");
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tk/basic_widgets.h"
#include "tk/file_dialog.h"
#include "tk/focus_back.h"
#include "tk/host.h"
#include "tk/message_box.h"
#include "tk/themed.h"
#include "tk/widget.h"

namespace folio::tk {

// From tk/host.h, the pieces every window uses:
//   window_exists(path)    the one "does this window still exist" check
//   on_destroy(path, fn)   the one "when this widget is destroyed" handler
//   post_to(window, step)  a UI-thread step that runs only while `window` exists

// Keeps `state` alive until the widget `window` is destroyed.
template <typename T>
std::shared_ptr<T> keep_with(std::string_view window, std::shared_ptr<T> state) {
  on_destroy(window, [state]() mutable { state.reset(); });
  return state;
}

// A timer of the toolkit (`after`).
struct Timer {
  std::string id;
  std::string command;
};
// Calls `fn` once after `ms` milliseconds on the UI thread, unless the timer was cancelled
// first or, when `owner` is not empty, the widget `owner` has gone by then.
Timer after(int ms, std::function<void()> fn, std::string_view owner = {});
// Cancels a timer that has not run yet; nothing for one that has.
void cancel_timer(const Timer& timer);

// Calls `fn` once the main window "." has been drawn after its first map:
// two idle turns of the event loop after the map, so that the redraws the map
// asked for come first. When the main window is mapped already, withdrawn or
// iconified, `fn` runs two idle turns from now, and so it does when "." is
// still unmapped two seconds from now (a window manager that keeps it
// iconified). Never when "." goes first.
// Work that the window's first showing does not need waits here so that it
// does not delay it.
void when_main_window_drawn(std::function<void()> fn);

// Sets a toplevel's window icon from a picture file (an ICO file's largest
// entry, a PNG file). The icon is cosmetic: a file that cannot be read or a
// refusal of the toolkit is logged as "[err]設定視窗圖示失敗 <reason>" and the
// window keeps the toolkit's icon. Returns false then.
bool set_icon_logged(std::string_view window, const std::filesystem::path& icon_file);

// Destroys the widget it guards when it goes (see the lifetime rule above).
// Does nothing when the widget is gone already or the toolkit has ended.
class WidgetGuard {
 public:
  WidgetGuard() = default;
  explicit WidgetGuard(std::string path) : path_(std::move(path)) {}
  WidgetGuard(const WidgetGuard&) = delete;
  WidgetGuard& operator=(const WidgetGuard&) = delete;
  ~WidgetGuard();

 private:
  std::string path_;
};

struct ToplevelOptions {
  std::string title;
  // Tk's geometry text ("700x520"), given with set_geometry; empty leaves
  // the size to the contents.
  std::string geometry;
  // The window icon (set_icon_logged); empty for the toolkit's own.
  std::filesystem::path icon;
  // Built hidden: shown later by show().
  bool hidden = false;
  // Whether the user may resize it, both ways; unset leaves Tk's default (yes).
  std::optional<bool> resizable;
  // The window manager's close request (WM_DELETE_WINDOW); without one the
  // window is destroyed.
  std::function<void()> on_close;
  // The widget name's kind word ("openbook", "editbook"); "window" if empty.
  std::string kind;
  // A path taken earlier with new_path(), for a window that others name
  // before it is built; empty for a new path (`kind` above).
  std::string path;
};

// A top-level window of class "Folioware".
class Toplevel : public Widget {
 public:
  Toplevel() = default;
  // Makes a new toplevel under `parent` with a generated path.
  Toplevel(std::string_view parent, const ToplevelOptions& options);
  // A handle on an existing toplevel, such as the main window ".".
  static Toplevel existing(std::string path);

  void set_title(std::string_view title) const;
  // Tk's geometry text ("700x520", "+10+20", "700x520+10+20"). A window is
  // never larger than its screen's work area holds: a size is cut to the
  // room there (less the window manager's frame, once that is known), and
  // once the window manager has framed the window it is moved into the work
  // area where it reaches past it. Within that room the size is kept: also
  // when the window is hidden and shown again. A window that is cut gives
  // its widgets the smaller room as its geometry managers divide it: the
  // program's windows stretch their lists and text boxes to the room they
  // get, so those give way and the buttons keep their size.
  void set_geometry(std::string_view geometry) const;
  void set_resizable(bool width, bool height) const;
  // Replaces the close handler (WM_DELETE_WINDOW).
  void on_close(std::function<void()> fn) const;

  // Shows the window (deiconify) and brings it forward: raised above the
  // program's other windows and given the focus through the window manager,
  // once it is on the screen and after the windows shown before it, so the
  // window shown last ends in front. A window hidden by hide() comes back
  // where it stood, with its size, kept within the work area as it is now.
  void show() const;
  // Hides the window (withdraw), remembering where its frame stood.
  void hide() const;
  // Takes the input grab of the application for this window (a modal dialog);
  // it ends when the window goes.
  void grab() const;
  // Makes this window, `width` x `height` pixels, a dialog of the window
  // `owner` (any widget of it): the window manager keeps it above the owner
  // (a transient window) and it stands centred over the owner, within the
  // screen. When the owner is gone or not on the screen, it stands in the
  // middle of the screen. Call it before the window is first shown.
  void place_as_dialog_of(std::string_view owner, int width, int height) const;
  // Gives the keyboard focus within this window to `widget`: now, or once
  // both are on the screen; also when the window manager hands the focus to
  // the window itself first, it goes on to the widget.
  void focus_on(std::string_view widget) const;
  // "normal", "withdrawn", "iconic", ...
  std::string state() const;

  // Shows a box for this window and waits for its answer; afterwards this
  // window takes the focus back by force (tk::focus_back: the window on top
  // takes it when another came over this one meanwhile), unless `focus_back`
  // is false. Like tk::message_box, these may be called from any thread.
  BoxAnswer message_box(BoxRequest request, bool focus_back = true) const;
  void show_info(const std::string& title, const std::string& text) const;
  void show_warning(const std::string& title, const std::string& text) const;
  void show_error(const std::string& title, const std::string& text) const;
  bool ask_yes_no(const std::string& title, const std::string& text) const;

 private:
  explicit Toplevel(std::string path) : Widget(std::move(path)) {}
};

}  // namespace folio::tk
