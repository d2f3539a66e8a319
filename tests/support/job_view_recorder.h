// A JobView that records what a folder job asks of its window, for tests of
// the job cores without a display.
#pragma once

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/job_view.h"

namespace folio::testing {

// Turns what a job asks of its window into lines of text that a test can compare, and takes a
// worker's log lines apart. Nearly every override passes one line to add(), which appends it to
// events_ under mutex_, so calls from several threads end up in one order. Progress counts go to
// the atomic ticks instead and leave no event. Readers get copies made under the same mutex, so
// they can look while the job still runs. The free functions below work on captured log text and
// share no state with the recorder.
class JobViewRecorder : public jobs::JobView {
 public:
  void set_running(bool running) override { add(std::string("running ") + (running ? "on" : "off")); }
  void set_status(const std::string& text) override { add("status " + text); }
  void set_bar_maximum(long long maximum) override { add("maximum " + std::to_string(maximum)); }
  void set_bar_mode(jobs::BarMode mode) override {
    add(mode == jobs::BarMode::determinate ? "determinate" : "indeterminate");
  }
  void tie_bar() override { add("tie"); }
  void set_progress(long long value) override { add("progress " + std::to_string(value)); }
  void set_bar_value(long long value) override { add("value " + std::to_string(value)); }
  void start_bar_movement() override { add("movement on"); }
  void stop_bar_movement() override { add("movement off"); }
  // Summed, not recorded: counts of 3 and 2 leave ticks at 5 and events_ as it was, however the
  // job splits its work.
  void add_progress(long long count) override { ticks += count; }
  void show_found(std::vector<std::string> paths) override {
    // Locks here and appends directly, because add() takes the same non-recursive mutex. The list
    // and its event change under one lock, so whoever reads the event finds the list already
    // stored.
    std::lock_guard lock(mutex_);
    found = std::move(paths);
    // Counts `found`, since `paths` has been moved from by now.
    events_.push_back("found " + std::to_string(found.size()));
  }
  void info_box(const std::string& title, const std::string& text) override { add("info " + title + ": " + text); }
  void warning_box(const std::string& title, const std::string& text) override {
    add("warning " + title + ": " + text);
  }
  void error_box(const std::string& title, const std::string& text) override { add("error " + title + ": " + text); }
  void focus() override { add("focus"); }
  void stop_marquee() override { add("marquee stop"); }
  void start_marquee() override { add("marquee start"); }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> found_paths() const {
    std::lock_guard lock(mutex_);
    return found;
  }

  std::atomic<long long> ticks{0};

 private:
  // Takes mutex_ itself, so it must not be called with the mutex held.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> found;
};

}  // namespace folio::testing

namespace folio::testing {

// A worker's log line "Worker <Class(Thread-N, started daemon M)> tail",
// taken apart; `ok` false when the line has another form.
struct WorkerLine {
  bool ok = false;
  std::string thread;  // "Thread-N"
  std::string ident;   // "M"
  std::string tail;    // what follows "> "
};

// With class_name "Scan", the line "Worker <Scan(Thread-12, started daemon 345)> done" gives
// thread "Thread-12", ident "345" and tail "done". `ok` is set last; a line that fails halfway may
// already have `thread` filled in, so look at `ok` first.
inline WorkerLine parse_worker_line(const std::string& line, const std::string& class_name) {
  WorkerLine w;
  const std::string head = "Worker <" + class_name + "(Thread-";
  if (line.rfind(head, 0) != 0) return w;
  std::size_t i = head.size();
  const std::size_t digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == digits) return w;
  w.thread = "Thread-" + line.substr(digits, i - digits);
  const std::string mid = ", started daemon ";
  // `i` is at most line.size(), a position compare() accepts, so a line that ends after the digits
  // is a mismatch and does not throw.
  if (line.compare(i, mid.size(), mid) != 0) return w;
  i += mid.size();
  const std::size_t id = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == id || line.compare(i, 3, ")> ") != 0) return w;
  w.ident = line.substr(id, i - id);
  w.tail = line.substr(i + 3);
  w.ok = true;
  return w;
}

// The worker lines of `out` whose tail starts with `tail_start`.
inline std::vector<WorkerLine> worker_lines(const std::string& out, const std::string& class_name,
                                            const std::string& tail_start) {
  std::vector<WorkerLine> found;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    // A last line without a newline still counts; `start` then passes the end and the loop stops.
    if (end == std::string::npos) end = out.size();
    WorkerLine w = parse_worker_line(out.substr(start, end - start), class_name);
    if (w.ok && w.tail.rfind(tail_start, 0) == 0) found.push_back(std::move(w));
    start = end + 1;
  }
  return found;
}

}  // namespace folio::testing
