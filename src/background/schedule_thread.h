// The schedule thread object: a daemon thread that runs the schedules with a
// stop event of its own, and the restart that replaces it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "background/core/schedule_runner.h"
#include "platform/threads.h"

namespace folio::background {

class ScheduleThread {
 public:
  using Body = std::function<void(const platform::Event& own_stop)>;

  // Made, not started.
  explicit ScheduleThread(Body body);
  ScheduleThread(const ScheduleThread&) = delete;
  ScheduleThread& operator=(const ScheduleThread&) = delete;

  // At most once; throws std::logic_error the second time.
  void start() { thread_.start(); }
  bool started() const { return thread_.started(); }
  // True from start() until the body has returned.
  bool is_alive() const { return thread_.is_alive(); }
  // Tells this thread's run to end; nothing takes it back.
  void request_stop() { stop_->set(); }

 private:
  // Set once and never cleared: each run has one of its own, so a run told to
  // stop ends even when the shared stop event was cleared again before it
  // looked.
  std::shared_ptr<platform::Event> stop_ = std::make_shared<platform::Event>();
  platform::DaemonThread thread_;
};

struct ScheduleRestart {
  bool no_background = false;
  // The shared stop event, set during the restart's wait.
  platform::Event& stop_flag;
  // The current thread; replaced by a started new one.
  std::unique_ptr<ScheduleThread>& thread;
  std::function<std::unique_ptr<ScheduleThread>()> create;
  // The restart's wait of one second.
  std::function<void(std::chrono::milliseconds)> wait;
};

// With no_background: logs that the restart is ignored and returns. Else sets
// the shared event and the old thread's own, waits a second, clears the
// shared event, and stores and starts a new thread. Holding `one_at_a_time` keeps
// two restarts from overlapping. Never waits for the old thread to end.
void restart_schedule_thread(std::mutex& one_at_a_time, const ScheduleRestart& restart);

}  // namespace folio::background
