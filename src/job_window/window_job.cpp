/*
 * Carries a job's window changes from its threads to the UI thread and keeps one current job per
 * window. A job calls its view, which posts widget changes as steps; a step does nothing if the
 * view is retired by the time it runs. JobRunner stops the old job and retires its view before it
 * makes a fresh view for the next, so late calls of the old job fall away. The views of a window
 * share its marquee and its running variable.
 */
#include "job_window/window_job.h"

namespace folio::job_window {

tk::Button action_button(std::string_view parent, const char* text, const char* bg, const char* fg,
                         std::function<void()> command) {
  return tk::Button(parent, {.text = text,
                             .font = tk::Font{"Cascadia Mono SemiBold", 10},
                             .bg = bg,
                             .fg = fg,
                             .borderwidth = 2,
                             .relief = "groove",
                             .padx = 8,
                             .pady = 8,
                             .command = std::move(command)});
}

using tk::Obj;

WindowJobView::WindowJobView(JobWidgets widgets, std::shared_ptr<TitleMarquee> marquee)
    : w_(std::move(widgets)), marquee_(std::move(marquee)) {}

void WindowJobView::retire() {
  // Under the marquee's lock, so that a clean-up racing with the retirement
  // either restarted the marquee before (and the new job's start stops it)
  // or sees the view retired.
  marquee_->locked([this] { retired_.store(true); });
}

void WindowJobView::step(std::function<void()> fn) {
  auto self = shared_from_this();
  // Retirement is tested when the step runs, not when it is posted, so steps already queued at
  // that moment are dropped too. The captured `self` keeps the view alive until then.
  tk::post_to(w_.window, [self, fn = std::move(fn)] {
    if (!self->retired_.load()) fn();
  });
}

void WindowJobView::set_running(bool running) {
  // Set at once on the caller's thread, so ticks are refused from here on, even before the UI
  // thread has run the posted step. It is not set back: a view serves one job.
  if (!running) closing_.store(true);
  step([name = w_.running_var, running] { tk::set_var(name, Obj::boolean(running)); });
}

void WindowJobView::set_status(const std::string& text) {
  step([label = w_.status_label, text] { tk::call({label, "configure", "-text", text}); });
}

void WindowJobView::set_bar_maximum(long long maximum) {
  step([bar = w_.progress_bar, maximum] { tk::call({bar, "configure", "-maximum", Obj(maximum)}); });
}

void WindowJobView::set_bar_mode(jobs::BarMode mode) {
  step([bar = w_.progress_bar, mode] {
    tk::call({bar, "configure", "-mode", mode == jobs::BarMode::determinate ? "determinate" : "indeterminate"});
  });
}

void WindowJobView::tie_bar() {
  step([bar = w_.progress_bar, var = w_.progress_var] { tk::call({bar, "configure", "-variable", var}); });
}

void WindowJobView::set_progress(long long value) {
  step([var = w_.progress_var, value] { tk::set_var(var, Obj(value)); });
}

void WindowJobView::set_bar_value(long long value) {
  step([bar = w_.progress_bar, value] { tk::call({bar, "configure", "-value", Obj(value)}); });
}

void WindowJobView::start_bar_movement() {
  step([bar = w_.progress_bar] { tk::call({bar, "start", 10}); });
}

void WindowJobView::stop_bar_movement() {
  step([bar = w_.progress_bar] { tk::call({bar, "stop"}); });
}

void WindowJobView::add_progress(long long count) {
  if (closing_.load()) return;
  // Three workers add 1 each before the step runs: the first gets 0 back and posts the step, the
  // others get 1 and 2 and return. The step then takes 3 and leaves 0, so the next tick posts
  // again.
  if (pending_ticks_.fetch_add(count) != 0) return;  // a step is on its way and takes these too
  auto self = shared_from_this();
  step([self, var = w_.progress_var] {
    const long long ticks = self->pending_ticks_.exchange(0);
    const Obj now = tk::call({"set", var});
    tk::set_var(var, Obj(now.wide_or_zero() + ticks));
  });
}

void WindowJobView::show_found(std::vector<std::string> paths) {
  if (!w_.show_found) return;
  step([show = w_.show_found, paths = std::move(paths)]() mutable { show(std::move(paths)); });
}

void WindowJobView::box(tk::BoxKind kind, const std::string& title, const std::string& text) {
  auto self = shared_from_this();
  // Posted without `step`, since a box must also appear once the window is gone; the retired test
  // is therefore made here.
  tk::post([self, kind, title, text] {
    if (self->retired_.load()) return;
    const std::string& window = self->w_.window;
    {
      struct Open {
        int& count;
        explicit Open(int& c) : count(++c) {}
        ~Open() { --count; }
      } open(self->boxes_open_);
      tk::message_box({.kind = kind, .title = title, .text = text, .owner = tk::window_exists(window) ? window : ""});
    }
    // Boxes may overlap: one that closes while another is open leaves the focus request to the
    // last.
    if (self->boxes_open_ > 0 || !self->focus_after_boxes_) return;
    self->focus_after_boxes_ = false;
    if (!self->retired_.load()) tk::focus_back(window);
  });
}

void WindowJobView::info_box(const std::string& title, const std::string& text) {
  box(tk::BoxKind::info, title, text);
}
void WindowJobView::warning_box(const std::string& title, const std::string& text) {
  box(tk::BoxKind::warning, title, text);
}
void WindowJobView::error_box(const std::string& title, const std::string& text) {
  box(tk::BoxKind::error, title, text);
}

void WindowJobView::focus() {
  auto self = shared_from_this();
  step([self] {
    if (self->boxes_open_ > 0) {
      self->focus_after_boxes_ = true;
    } else {
      tk::focus_back(self->w_.window);
    }
  });
}

void WindowJobView::stop_marquee() {
  // The marquee is shared with the view of a newer job, so a retired view leaves it alone.
  if (!retired_.load()) marquee_->stop();
}

void WindowJobView::start_marquee() {
  marquee_->start([this] { return !retired_.load() && marquee_->window_alive(); });
}

// ---- JobRunner

JobRunner::JobRunner(JobWidgets widgets, std::shared_ptr<TitleMarquee> marquee)
    : widgets_(std::move(widgets)), marquee_(std::move(marquee)), running_(Obj::boolean(false)) {
  // The name passed in is replaced by that of the runner's own variable, so `running()` reads what
  // the views' `set_running` writes.
  widgets_.running_var = running_.name();
}

bool JobRunner::running() const { return running_.truth(); }

void JobRunner::stop() {
  if (job_) job_->request_stop();
}

std::shared_ptr<jobs::TreeJob> JobRunner::start(const Factory& make) {
  if (job_) {
    job_->request_stop();
    // Must come before the flag is set: the old job's clean-up still calls `set_running(false)`,
    // and its step would otherwise clear the new job's flag.
    view_->retire();
  }
  view_ = std::make_shared<WindowJobView>(widgets_, marquee_);
  running_.set(Obj::boolean(true));
  job_ = make(view_);
  job_->start();
  return job_;
}

}  // namespace folio::job_window
