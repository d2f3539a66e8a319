#include "qmxextra.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "text/log.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace folio {

namespace {

bool window_exists(const std::string& path) {
  return tk::alive() && tk::call({"winfo", "exists", path}).to_bool();
}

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
  const std::string owner = tk::new_path(".", "qmx");
  tk::call({"toplevel", owner});
  tk::call({"wm", "withdraw", owner});

  std::string on_time;
  tk::Obj timer;
  try {
    on_time = tk::command([owner] {
      if (window_exists(owner)) tk::call({"destroy", owner});
    });
    timer = tk::call({"after", std::max(timeout, 0), on_time});
    show_or_report(message, title, type, owner);
  } catch (const std::exception& e) {
    log_line(std::string("[qmx]Exception: ") + e.what());
  }
  // The timer belongs to this call: it does nothing once the call is over.
  if (tk::alive()) {
    if (!timer.empty()) tk::call({"after", "cancel", timer});
    if (!on_time.empty()) tk::delete_command(on_time);
  }
  if (window_exists(owner)) tk::call({"destroy", owner});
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
  const std::string dialog = tk::new_path(main_window, "input");
  tk::call({"toplevel", dialog});
  tk::call({"wm", "title", dialog, title});
  tk::call({"wm", "geometry", dialog, "400x200"});
  tk::call({"wm", "resizable", dialog, 0, 0});
  tk::call({"grab", "set", dialog});

  const std::string prompt = dialog + ".prompt";
  tk::call({"label", prompt, "-text", input_info, "-font", tk::Obj::list({"Cascadia Mono", 15, "bold"})});
  tk::call({"grid", prompt, "-row", 0, "-column", 0, "-pady", 40});

  // 50 characters wide, or as many as the 400 pixels leave room for where
  // the entry's font is wider than the one the dialog was drawn for.
  const std::string entry = dialog + ".entry";
  tk::call({"entry", entry, "-width", 50, "-textvariable", string_var});
  const int char_width = tk::call({"font", "measure", tk::call({entry, "cget", "-font"}), "0"}).to_int();
  if (char_width > 0 && 50 * char_width > 400 - 2 * 20 - 8) {
    tk::call({entry, "configure", "-width", (400 - 2 * 20 - 8) / char_width});
  }
  tk::call({"grid", entry, "-row", 1, "-column", 0, "-padx", 20, "-ipady", 3});

  const std::string send = tk::command(
      [dialog, entry, string_var] {
        tk::call({"set", string_var, tk::call({entry, "get"})});
        tk::call({"destroy", dialog});
      },
      dialog);
  const std::string button = dialog + ".send";
  tk::call({"button", button, "-text", send_info, "-height", 1, "-width", 10, "-command", send});
  tk::call({"grid", button, "-row", 2, "-column", 0, "-padx", 20, "-pady", 15, "-ipady", 3});

  tk::run_until([&] { return !window_exists(dialog); });
}

QMXUnknownException::QMXUnknownException(std::string message_text, std::optional<std::string> value_text)
    : std::runtime_error(value_text ? message_text + ": " + *value_text : message_text),
      message(std::move(message_text)),
      value(std::move(value_text)) {}

// ---------------------------------------------------------------- rolling text

struct DynamicRollingText::State {
  std::string canvas;
  std::vector<std::string> lines;
  int speed = 1;
  int delay = 30;
  RollingFont font;
  double next_time_delay = 0.1;
  std::vector<int> text_items;
  int offset_y = 0;
  int total_height = 0;
  // Timer callbacks, registered once; they hold the state while steps run.
  std::string step_command;
  std::string resume_command;

  tk::Obj font_obj() const {
    std::vector<tk::Obj> words{font.family, font.size};
    for (const auto& style : font.styles) words.emplace_back(style);
    return tk::Obj::list(words);
  }

  void draw() {
    text_items.clear();
    tk::call({canvas, "delete", "all"});
    const int line_height = font.size + 8;
    const tk::Obj font_words = font_obj();
    int y = 0;
    for (int copy = 0; copy < 2; ++copy) {
      for (const std::string& line : lines) {
        text_items.push_back(tk::call({canvas, "create", "text", 10, y, "-anchor", "nw", "-text", line, "-font",
                                       font_words, "-fill", "black"})
                                 .to_int());
        y += line_height;
      }
    }
    total_height = y;
  }

  void arm_step() { tk::call({"after", delay, step_command}); }

  // The steps end with the canvas; the callbacks then let go of the state.
  bool canvas_gone() {
    if (window_exists(canvas)) return false;
    tk::delete_command(step_command);
    tk::delete_command(resume_command);
    return true;
  }

  void step() {
    if (lines.empty() || canvas_gone()) return;
    tk::call({canvas, "move", "all", 0, -speed});
    offset_y += speed;
    if (2.0 * offset_y >= total_height) {
      // The standstill is a timer: the UI thread goes on serving events.
      offset_y = 0;
      const long pause_ms = std::max(0L, std::lround(next_time_delay * 1000.0));
      tk::call({"after", pause_ms, resume_command});
      return;
    }
    arm_step();
  }

  void resume() {
    if (canvas_gone()) return;
    draw();
    arm_step();
  }
};

DynamicRollingText::DynamicRollingText(const std::string& master, std::vector<std::string> text_lines, int width,
                                       int height, int speed, int delay, RollingFont font, double next_time_delay,
                                       std::optional<std::string> bg)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.canvas = tk::new_path(master, "rolling");
  std::vector<tk::Obj> words{"canvas", s.canvas, "-width", width, "-height", height, "-highlightthickness", 0};
  if (bg) {
    words.emplace_back("-bg");
    words.emplace_back(*bg);
  }
  tk::call(words);
  s.lines = std::move(text_lines);
  s.speed = speed;
  s.delay = delay;
  s.next_time_delay = next_time_delay;
  s.font = std::move(font);
  s.offset_y = 0;
  s.step_command = tk::command([state = state_] { state->step(); });
  s.resume_command = tk::command([state = state_] { state->resume(); });
  s.draw();
  // An empty list has nothing to move: no step is ever armed for it.
  if (!s.lines.empty()) s.arm_step();
}

const std::string& DynamicRollingText::path() const { return state_->canvas; }
void DynamicRollingText::create_text_items() { state_->draw(); }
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
