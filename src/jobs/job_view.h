// What a folder job (the search or the copy) changes in its window, as events.
//
// A job and its workers never touch a widget: they call these operations from
// their own threads, and the window's side turns each call into a UI-thread
// step (or, for the marquee, into a change of its run token). The calls come
// in the order in which the job makes them; `add_progress` comes from many
// threads at once.
#pragma once

#include <string>
#include <vector>

namespace folio::jobs {

enum class BarMode { determinate, indeterminate };

class JobView {
 public:
  virtual ~JobView() = default;

  // The window's running flag.
  virtual void set_running(bool running) = 0;
  // The status label's text.
  virtual void set_status(const std::string& text) = 0;
  // The progress bar: its maximum, mode, tie to the progress variable, value.
  virtual void set_bar_maximum(long long maximum) = 0;
  virtual void set_bar_mode(BarMode mode) = 0;
  virtual void tie_bar() = 0;
  virtual void set_progress(long long value) = 0;
  virtual void set_bar_value(long long value) = 0;
  // The bar's own movement, one step every 10 ms.
  virtual void start_bar_movement() = 0;
  virtual void stop_bar_movement() = 0;
  // Adds `count` to the progress variable (one tick per file). Called from
  // the job thread and from every worker; the window may add ticks up.
  virtual void add_progress(long long count) = 0;
  // The found list (search): replaces every row.
  virtual void show_found(std::vector<std::string> paths) = 0;
  // Boxes that belong to the main window; the job never waits for them.
  virtual void info_box(const std::string& title, const std::string& text) = 0;
  virtual void warning_box(const std::string& title, const std::string& text) = 0;
  virtual void error_box(const std::string& title, const std::string& text) = 0;
  // The job's window takes the focus.
  virtual void focus() = 0;
  // The title marquee: the run that animates the status label stops, or a
  // new run starts.
  virtual void stop_marquee() = 0;
  virtual void start_marquee() = 0;
};

}  // namespace folio::jobs
