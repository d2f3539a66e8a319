// What the search and caching windows share about their jobs: the view of a
// job over the window's widgets (every change a UI-thread step), and the
// runner that starts, stops and replaces the window's jobs.
//
// Each job gets a view of its own. When a new job replaces a running one, the
// old view is retired on the UI thread before the new job starts: from then
// on nothing the old job or its workers still do (ticks, status texts, its
// clean-up, the marquee's restart) changes the window. Each job has its own
// stop token, so the new job cannot take back the stop of the old one.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "job_window/title_marquee.h"
#include "jobs/job_view.h"
#include "jobs/tree_job.h"
#include "tk/basic_widgets.h"
#include "tk/window.h"

namespace folio::job_window {

// One of a job window's action buttons, in the style the job windows share.
tk::Button action_button(std::string_view parent, const char* text, const char* bg, const char* fg,
                         std::function<void()> command);

// The widgets and variables of a window that a job changes.
struct JobWidgets {
  std::string window;        // takes the focus; steps run only while it exists
  std::string status_label;  // the status label
  std::string progress_bar;  // the themed progress bar
  std::string progress_var;  // the progress variable's name
  std::string running_var;   // the running flag's name
  // Puts the found paths into the window's found list (a UI-thread step);
  // empty for a window without one.
  std::function<void(std::vector<std::string> paths)> show_found;
};

class WindowJobView : public jobs::JobView, public std::enable_shared_from_this<WindowJobView> {
 public:
  WindowJobView(JobWidgets widgets, std::shared_ptr<TitleMarquee> marquee);

  // UI thread: no later step of this view changes the window.
  void retire();
  bool retired() const { return retired_.load(); }

  void set_running(bool running) override;
  void set_status(const std::string& text) override;
  void set_bar_maximum(long long maximum) override;
  void set_bar_mode(jobs::BarMode mode) override;
  void tie_bar() override;
  void set_progress(long long value) override;
  void set_bar_value(long long value) override;
  void start_bar_movement() override;
  void stop_bar_movement() override;
  // Ticks that come faster than the UI thread runs them are added up into
  // one step; ticks after the job's clean-up has begun are dropped.
  void add_progress(long long count) override;
  void show_found(std::vector<std::string> paths) override;
  // The boxes belong to the job's window, and to the main window once that
  // window is gone: they are shown also then, but not for a job that another
  // job replaced.
  void info_box(const std::string& title, const std::string& text) override;
  void warning_box(const std::string& title, const std::string& text) override;
  void error_box(const std::string& title, const std::string& text) override;
  // The window takes the keyboard, once every box of this view asked for
  // before has closed.
  void focus() override;
  void stop_marquee() override;
  void start_marquee() override;

 private:
  // Posts `fn` to run on the UI thread while the window exists and the view
  // is not retired.
  void step(std::function<void()> fn);
  void box(tk::BoxKind kind, const std::string& title, const std::string& text);

  JobWidgets w_;
  std::shared_ptr<TitleMarquee> marquee_;
  std::atomic<bool> retired_{false};
  std::atomic<bool> closing_{false};
  std::atomic<long long> pending_ticks_{0};
  // UI thread: the boxes of this view open now, and a focus asked for
  // while they are.
  int boxes_open_ = 0;
  bool focus_after_boxes_ = false;
};

// The jobs of one window. UI thread only.
class JobRunner {
 public:
  using Factory = std::function<std::shared_ptr<jobs::TreeJob>(std::shared_ptr<jobs::JobView>)>;

  // `widgets.running_var` is made here when empty.
  JobRunner(JobWidgets widgets, std::shared_ptr<TitleMarquee> marquee);

  // The running flag: set at once when a job starts, cleared by its clean-up.
  bool running() const;
  const std::string& running_var() const { return running_.name(); }

  // Stops the current job (its stop path and clean-up still run).
  void stop();
  // Starts a new job made by `make`: a running job is stopped and retired
  // first, the running flag is set at once, and the job starts.
  std::shared_ptr<jobs::TreeJob> start(const Factory& make);

  std::shared_ptr<jobs::TreeJob> current() const { return job_; }
  const std::shared_ptr<TitleMarquee>& marquee() const { return marquee_; }

 private:
  JobWidgets widgets_;
  std::shared_ptr<TitleMarquee> marquee_;
  tk::Var running_;
  std::shared_ptr<jobs::TreeJob> job_;
  std::shared_ptr<WindowJobView> view_;
};

}  // namespace folio::job_window
