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

void bring_dialog_forward(const std::string& dialog) {
  call({"raise", dialog});
  // The widget of the dialog that had the focus last (its default button,
  // an entry), or the dialog itself.
  call({"focus", "-force", call({"focus", "-lastfor", dialog})});
  activate_now(dialog);
}

// What was met since the last look, looked at once the event that brought
// it has been handled (a timer's turn: never inside `update idletasks`).
struct Pending {
  bool armed = false;
  bool focus_moved = false;
  bool close_refused = false;
  std::vector<std::string> clicked;  // widgets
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
  for (const std::string& widget : met.clicked) {
    if (window_exists(widget) && call({"winfo", "toplevel", widget}).str() != dialog) blocked = true;
  }
  if (met.focus_moved) {
    // The keyboard went to a window that the dialog blocks; while the user
    // works in another program the dialog stays where it is.
    const std::string focus = call({"focus"}).str();
    if (!focus.empty() && window_exists(focus) && call({"winfo", "toplevel", focus}).str() != dialog) blocked = true;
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
        pending().clicked.emplace_back(Tk_PathName(widget));
        arm();
        return;
      }
      case FocusIn:
        pending().focus_moved = true;
        arm();
        return;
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
