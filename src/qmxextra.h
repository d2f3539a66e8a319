// The small dialogs that several windows share, and the rolling text.
//
// qmx_message_with_timeout: a notice that closes itself, used as a short pause
// (callable from any thread). qmx_input_window: the modal one-line input
// dialog (UI thread). DynamicRollingText: a canvas whose lines rise without
// end, driven by Tk timers (UI thread). Nothing here keeps state between calls
// or does anything when the module is loaded.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace folio {

// Shows a message box of kind `type` ("info", "warning" or "error", compared
// exactly) on a hidden owner window of its own, which a timer destroys after
// `timeout` ms; the box closes with it. Returns once the box has closed, by
// the user or by the timer. A caller on another thread waits while the UI
// thread shows the box; one on the UI thread waits in a nested event loop.
// Any other kind writes "[qmx]Unknown usage. Use type 'info' or 'warning' or
// 'error' not <type>" and returns at once; an error while showing the box
// writes "[qmx]Exception: <text>" and the call returns normally.
void qmx_message_with_timeout(const std::string& message, const std::string& title, const std::string& type = "info",
                              int timeout = 2500);

// The modal input dialog (400x200, not resizable, local grab) as a child of
// `main_window`: the prompt `input_info`, an entry bound to the global Tcl
// variable named `string_var` (it shows the variable's text and every key
// edits it), and one button `send_info` that sets the variable to the entry's
// text and closes the dialog. The entry has the keyboard when the dialog
// opens; Return does what the button does, and Escape closes the dialog and
// puts the variable's earlier text back. Returns once the dialog has been
// destroyed (by the button, a key or the window frame); the caller reads the
// variable. UI thread only.
void qmx_input_window(const std::string& main_window, const std::string& string_var, const std::string& title,
                      const std::string& input_info, const std::string& send_info);

// Declared for callers; nothing in the program raises or catches it. Its text
// is `message`, followed by ": " and the value's text when there is a value.
class QMXUnknownException : public std::runtime_error {
 public:
  explicit QMXUnknownException(std::string message = "Qmx exception.", std::optional<std::string> value = std::nullopt);
  // Any other value that can be written to a stream; its text becomes `value`.
  template <class T>
    requires(!std::is_convertible_v<const T&, std::optional<std::string>>)
  QMXUnknownException(std::string message, const T& value)
      : QMXUnknownException(std::move(message), std::optional<std::string>(text_of(value))) {}

  std::string message;
  std::optional<std::string> value;

 private:
  template <class T>
  static std::string text_of(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }
};

// A font as the rolling text takes it: family, size (its number also sets the
// line spacing: size + 8 pixels) and optional style words.
struct RollingFont {
  std::string family = "Arial";
  int size = 14;
  std::vector<std::string> styles;
};

// A canvas that shows `text_lines` rising without end: every `delay` ms the
// items move up by `speed` pixels; once the first of the two drawn copies of
// the list has passed, the text stands still for `next_time_delay` seconds
// (a timer, the UI thread keeps serving events) and is drawn afresh. A
// drawing puts each line twice over, at x 10 from y 0 down, one line height
// apart, anchored at their top-left corner, in black. The steps end with the
// canvas. An empty list draws nothing and arms no step. The caller places the
// canvas (path()). UI thread only.
class DynamicRollingText {
 public:
  DynamicRollingText(const std::string& master, std::vector<std::string> text_lines, int width = 300, int height = 100,
                     int speed = 1, int delay = 30, RollingFont font = {}, double next_time_delay = 0.1,
                     std::optional<std::string> bg = std::nullopt);

  // The canvas widget.
  const std::string& path() const;

  // One step: everything up by `speed`; at the wrap the standstill, then a
  // fresh drawing; the next step `delay` ms later.
  void scroll();

  const std::vector<std::string>& lines() const;
  int speed() const;
  int delay() const;
  double next_time_delay() const;
  const RollingFont& font() const;
  // Canvas item ids of the last drawing, in drawing order.
  const std::vector<int>& text_items() const;
  int offset_y() const;
  int total_height() const;

  struct State;

 private:
  // Shared with the timer callbacks, which keep running while the canvas
  // exists, also after this handle has gone.
  std::shared_ptr<State> state_;
};

}  // namespace folio
