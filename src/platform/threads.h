// Small thread tools: an event that threads wait on, and a thread object that
// is made first and started later.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace folio::platform {

// A flag that one thread sets and others test or wait for.
class Event {
 public:
  void set();
  void clear();
  bool is_set() const;
  // Waits until the event is set or `timeout` has passed; true when set.
  bool wait(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

// A detached thread that exists before it runs: made with its body, started at
// most once. Its body runs behind the exception barrier; the process may end
// while it runs.
class DaemonThread {
 public:
  DaemonThread(std::string name, std::function<void()> body);
  DaemonThread(const DaemonThread&) = delete;
  DaemonThread& operator=(const DaemonThread&) = delete;

  // Starts the body on a new thread. Throws std::logic_error when the thread
  // was started before.
  void start();
  bool started() const { return started_; }
  // True from start() until the body has returned.
  bool is_alive() const { return *running_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::function<void()> body_;
  bool started_ = false;
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace folio::platform
