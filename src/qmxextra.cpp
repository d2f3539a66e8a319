#include "qmxextra.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "runtime/log.h"
#include "tk/window.h"

namespace folio {

namespace {

std::optional<tk::BoxKind> box_kind(const std::string& type) {
  if (type == "info") return tk::BoxKind::info;
  if (type == "warning") return tk::BoxKind::warning;
  if (type == "error") return tk::BoxKind::error;
  return std::nullopt;
}

void show_or_report(const std::string& message, const std::string& title, const std::string& type,
                    const std::string& owner) {
  const auto kind = box_kind(type);
  if (!kind) {
    log_line("[qmx]Unknown usage. Use type 'info' or 'warning' or 'error' not " + type);
    return;
  }
  tk::message_box({.kind = *kind, .title = title, .text = message, .buttons = tk::BoxButtons::ok, .owner = owner});
}

// The whole timed message, on the UI thread.
void timed_message(const std::string& message, const std::string& title, const std::string& type, int timeout) {
  // An owner of its own, hidden before it was ever mapped.
  const tk::Toplevel owner(".", {.hidden = true, .kind = "qmx"});

  tk::Timer timer;
  try {
    timer = tk::after(std::max(timeout, 0), [owner] { owner.destroy(); }, owner.path());
    show_or_report(message, title, type, owner.path());
  } catch (const std::exception& e) {
    log_line(std::string("[qmx]Exception: ") + e.what());
  }
  // The timer belongs to this call: it does nothing once the call is over.
  tk::cancel_timer(timer);
  if (owner.exists()) owner.destroy();
}

}  // namespace

void qmx_message_with_timeout(const std::string& message, const std::string& title, const std::string& type,
                              int timeout) {
  if (!tk::alive()) {
    // No toolkit: the box goes to the record only (see tk/message_box.h).
    show_or_report(message, title, type, {});
    return;
  }
  if (tk::on_ui_thread()) {
    timed_message(message, title, type, timeout);
    return;
  }
  std::exception_ptr failure;
  tk::post_and_wait([&] {
    try {
      timed_message(message, title, type, timeout);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

void qmx_input_window(const std::string& main_window, const std::string& string_var, const std::string& title,
                      const std::string& input_info, const std::string& send_info) {
  // What the variable held before, for Escape.
  const tk::Obj before =
      tk::call({"info", "exists", string_var}).to_bool() ? tk::call({"set", string_var}) : tk::Obj("");
  const tk::Toplevel dialog(main_window, {.title = title, .resizable = false, .kind = "input"});
  // Above the window that asked and centred over it.
  dialog.place_as_dialog_of(main_window, 400, 200);
  dialog.grab();

  tk::Label(dialog.path(), {.text = input_info, .font = tk::Font{"Cascadia Mono", 15, {"bold"}}})
      .grid({.row = 0, .column = 0, .pady = 40});

  // 50 characters wide, or as many as the 400 pixels leave room for where
  // the entry's font is wider than the one the dialog was drawn for. Text
  // selected in it takes no selection from the program's lists (the book
  // the dialog was opened for stays selected).
  const tk::Entry entry(dialog.path(), {.width = 50, .textvariable = string_var, .exportselection = false});
  const int char_width = entry.measure("0");
  if (char_width > 0 && 50 * char_width > 400 - 2 * 20 - 8) {
    entry.configure({.width = (400 - 2 * 20 - 8) / char_width});
  }
  entry.grid({.row = 1, .column = 0, .padx = 20, .ipady = 3});

  const auto send = [dialog, entry, string_var] {
    tk::set_var(string_var, tk::Obj(entry.text()));
    dialog.destroy();
  };
  tk::Button(dialog.path(), {.text = send_info, .width = 10, .height = 1, .command = send})
      .grid({.row = 2, .column = 0, .padx = 20, .pady = 15, .ipady = 3});

  // The entry takes the keys at once: Return is the button, Escape closes the
  // dialog and leaves the variable as it was.
  dialog.bind("<Return>", send);
  dialog.bind("<KP_Enter>", send);
  dialog.bind("<Escape>", [dialog, string_var, before] {
    tk::set_var(string_var, before);
    dialog.destroy();
  });
  dialog.show();
  dialog.focus_on(entry.path());

  tk::run_until([&] { return !dialog.exists(); });
}

QMXUnknownException::QMXUnknownException(std::string message_text, std::optional<std::string> value_text)
    : std::runtime_error(value_text ? message_text + ": " + *value_text : message_text),
      message(std::move(message_text)),
      value(std::move(value_text)) {}

// ---------------------------------------------------------------- rolling text

struct DynamicRollingText::State {
  tk::Canvas canvas;
  std::vector<std::string> lines;
  int speed = 1;
  int delay = 30;
  RollingFont font;
  double next_time_delay = 0.1;
  std::vector<int> text_items;
  int offset_y = 0;
  int total_height = 0;

  void draw() {
    text_items.clear();
    canvas.delete_all();
    const int line_height = font.size + 8;
    const tk::Font item_font{font.family, font.size, font.styles};
    int y = 0;
    for (int copy = 0; copy < 2; ++copy) {
      for (const std::string& line : lines) {
        text_items.push_back(
            canvas.create_text(10, y, {.text = line, .font = item_font, .fill = "black", .anchor = "nw"}));
        y += line_height;
      }
    }
    total_height = y;
  }

  // The steps end with the canvas: a timer whose canvas has gone does not run.
  static void arm(const std::shared_ptr<State>& state, int ms, void (State::*step)()) {
    const std::weak_ptr<State> weak = state;
    tk::after(ms, [weak, step] {
      if (const auto s = weak.lock()) ((*s).*step)();
    }, state->canvas.path());
  }

  void step() {
    if (lines.empty() || !canvas.exists()) return;
    canvas.move_all(0, -speed);
    offset_y += speed;
    if (2.0 * offset_y >= total_height) {
      // The standstill is a timer: the UI thread goes on serving events.
      offset_y = 0;
      const long pause_ms = std::max(0L, std::lround(next_time_delay * 1000.0));
      arm(self.lock(), static_cast<int>(pause_ms), &State::resume);
      return;
    }
    arm(self.lock(), delay, &State::step);
  }

  void resume() {
    if (!canvas.exists()) return;
    draw();
    arm(self.lock(), delay, &State::step);
  }

  std::weak_ptr<State> self;
};

DynamicRollingText::DynamicRollingText(const std::string& master, std::vector<std::string> text_lines, int width,
                                       int height, int speed, int delay, RollingFont font, double next_time_delay,
                                       std::optional<std::string> bg)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.self = state_;
  s.canvas = tk::Canvas(master, {.width = width, .height = height, .bg = bg, .highlightthickness = 0});
  s.lines = std::move(text_lines);
  s.speed = speed;
  s.delay = delay;
  s.next_time_delay = next_time_delay;
  s.font = std::move(font);
  s.offset_y = 0;
  // The running steps hold the state while the canvas exists.
  tk::keep_with(s.canvas.path(), state_);
  s.draw();
  // An empty list has nothing to move: no step is ever armed for it.
  if (!s.lines.empty()) State::arm(state_, s.delay, &State::step);
}

const std::string& DynamicRollingText::path() const { return state_->canvas.path(); }
void DynamicRollingText::scroll() { state_->step(); }
const std::vector<std::string>& DynamicRollingText::lines() const { return state_->lines; }
int DynamicRollingText::speed() const { return state_->speed; }
int DynamicRollingText::delay() const { return state_->delay; }
double DynamicRollingText::next_time_delay() const { return state_->next_time_delay; }
const RollingFont& DynamicRollingText::font() const { return state_->font; }
const std::vector<int>& DynamicRollingText::text_items() const { return state_->text_items; }
int DynamicRollingText::offset_y() const { return state_->offset_y; }
int DynamicRollingText::total_height() const { return state_->total_height; }

}  // namespace folio
