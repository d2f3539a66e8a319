// A dialog that holds the application's grab blocks every other window of
// the program: the toolkit sends them no pointer events while it waits. As
// on other desktops, the user meets the dialog wherever they turn to the
// program. A click on a blocked window, or the keyboard focus given to one
// (the window manager's click on its frame, its switcher), brings the dialog
// forward with the keyboard focus; and a blocked window's close request does
// not close it under the dialog (the dialog would lose the window it stands
// over and keep its grab): the dialog comes forward instead.
#include <X11/Xlib.h>
#include <tk.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/process.h"
#include "tk/host_internal.h"
#include "tk/window_manners.h"
#include "tk/x11_internal.h"

namespace folio::tk {
namespace {

// The dialog that holds the application's grab now, when it blocks the
// other windows: a toplevel on the screen with the application's own
// (local) grab. A menu's grab, which the menu ends itself, is none.
std::string blocking_dialog() {
  const std::vector<Obj> grabs = call({"grab", "current"}).to_list();
  if (grabs.empty()) return {};
  const std::string dialog = grabs.front().str();
  if (!window_exists(dialog) || call({"winfo", "toplevel", dialog}).str() != dialog) return {};
  if (call({"winfo", "class", dialog}).str() == "Menu") return {};
  if (call({"grab", "status", dialog}).str() != "local") return {};
  if (!call({"winfo", "viewable", dialog}).to_bool()) return {};
  return dialog;
}

// True when the window system's keyboard focus is on a window of the
// program.
bool keyboard_in_program() {
  Tk_Window main = Tk_MainWindow(interp());
  if (!main) return false;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(Tk_Display(main), &focus, &revert);
  return focus != None && focus != PointerRoot && Tk_IdToWindow(Tk_Display(main), focus) != nullptr;
}

// The window that holds the application's grab now, or empty.
std::string grab_holder() {
  const std::vector<Obj> grabs = call({"grab", "current"}).to_list();
  return grabs.empty() ? std::string() : grabs.front().str();
}

void bring_dialog_forward(const std::string& dialog) {
  call({"raise", dialog});
  // The keyboard goes to the widget of the dialog that had it last (its
  // default button, an entry). A dialog that has it already keeps it where
  // it is: one that has just come up may have asked for it for a widget
  // that is not on the screen yet (Tk's file dialogs, their entry), which a
  // forced focus elsewhere would cancel. While its widgets are not on the
  // screen yet, the dialog itself takes the keyboard and passes it on to
  // the widget it wants (every dialog of the program does; Tk's file
  // dialogs, which are shown again and again, still name the widget of
  // their last showing until then).
  const std::string focus = call({"focus"}).str();
  if (!focus.empty() && window_exists(focus) && call({"winfo", "toplevel", focus}).str() == dialog) {
    activate_now(dialog);
    return;
  }
  const std::string last = call({"focus", "-lastfor", dialog}).str();
  call({"focus", "-force", call({"winfo", "viewable", last}).to_bool() ? last : dialog});
  activate_now(dialog);
}

// What was met since the last look, looked at once the event that brought
// it has been handled (a timer's turn: never inside `update idletasks`).
// Each with the window that held the grab when it came: a click or a focus
// change that came before a dialog took the grab (the click that opened
// the dialog) was no turn to a window that the dialog blocks.
struct Pending {
  bool armed = false;
  std::string focus_moved_under;  // the grab holder when the focus moved
  bool close_refused = false;
  std::vector<std::pair<std::string, std::string>> clicked;  // widget, grab holder
};

Pending& pending() {
  static Pending p;
  return p;
}

void look() {
  Pending met = std::move(pending());
  pending() = {};
  if (!alive()) return;
  const std::string dialog = blocking_dialog();
  if (dialog.empty()) return;
  bool blocked = met.close_refused;
  for (const auto& [widget, grab] : met.clicked) {
    if (grab == dialog && window_exists(widget) && call({"winfo", "toplevel", widget}).str() != dialog) blocked = true;
  }
  if (met.focus_moved_under == dialog) {
    // The keyboard went to a window that the dialog blocks; while the user
    // works in another program the dialog stays where it is. The toolkit
    // takes no note of the keyboard given to a window outside the grab: it
    // then knows of no focus at all, while the window system's focus is on
    // a window of the program.
    const std::string focus = call({"focus"}).str();
    if (focus.empty() ? keyboard_in_program()
                      : window_exists(focus) && call({"winfo", "toplevel", focus}).str() != dialog) {
      blocked = true;
    }
  }
  if (blocked) bring_dialog_forward(dialog);
}

void arm() {
  if (pending().armed) return;
  pending().armed = true;
  after(0, "a look at the dialog that blocks the program", look);
}

bool is_close_request(const XEvent& event) {
  if (event.type != ClientMessage || event.xclient.format != 32) return false;
  Display* display = event.xany.display;
  return event.xclient.message_type == XInternAtom(display, "WM_PROTOCOLS", True) &&
         static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(display, "WM_DELETE_WINDOW", True);
}

int watch(ClientData, XEvent* event) {
  if (!alive() || !on_ui_thread()) return 0;
  int handled = 0;
  runtime::guarded("the watch over the dialog that blocks the program", [&] {
    switch (event->type) {
      case ButtonPress: {
        Tk_Window widget = Tk_IdToWindow(event->xany.display, event->xbutton.window);
        if (!widget || !Tk_PathName(widget)) return;
        std::string grab = grab_holder();
        if (grab.empty()) return;
        pending().clicked.emplace_back(Tk_PathName(widget), std::move(grab));
        arm();
        return;
      }
      case FocusIn: {
        std::string grab = grab_holder();
        if (grab.empty()) return;
        pending().focus_moved_under = std::move(grab);
        arm();
        return;
      }
      case ClientMessage: {
        if (!is_close_request(*event)) return;
        const std::string dialog = blocking_dialog();
        // The dialog's own close request closes it.
        if (dialog.empty() || wrapper_of(tk_window_of(dialog)) == event->xclient.window) return;
        pending().close_refused = true;
        arm();
        handled = 1;
        return;
      }
      default: return;
    }
  });
  return handled;
}

}  // namespace

void watch_modal_dialogs() { Tk_CreateGenericHandler(watch, nullptr); }

void stop_watching_modal_dialogs() {
  Tk_DeleteGenericHandler(watch, nullptr);
  pending() = {};
}

}  // namespace folio::tk
