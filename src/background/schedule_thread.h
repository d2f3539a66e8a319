// The schedule thread object: a daemon thread that runs the schedules with a
// stop token of its own, and the restart that replaces it.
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
  using Body = std::function<void(const StopToken& own_stop)>;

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
  void request_stop() { stop_->request_stop(); }

 private:
  std::shared_ptr<StopToken> stop_ = std::make_shared<StopToken>();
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
// the shared event and the old thread's own token, waits a second, clears the
// event, and stores and starts a new thread. Holding `one_at_a_time` keeps
// two restarts from overlapping. Never waits for the old thread to end.
void restart_schedule_thread(std::mutex& one_at_a_time, const ScheduleRestart& restart);

}  // namespace folio::background
