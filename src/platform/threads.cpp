/*
 * Event guards its flag with one mutex and wakes waiters through a condition variable.
 * DaemonThread gives the new thread copies of its body and of the shared running flag, so the
 * lambda needs no live DaemonThread.
 */
#include "platform/threads.h"

#include <stdexcept>

#include "runtime/process.h"

namespace folio::platform {

void Event::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

void Event::clear() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return set_; });
}

DaemonThread::DaemonThread(std::string name, std::function<void()> body)
    : name_(std::move(name)), body_(std::move(body)) {}

void DaemonThread::start() {
  if (started_) throw std::logic_error("thread " + name_ + " can only be started once");
  started_ = true;
  *running_ = true;
  runtime::start_thread(name_, [body = body_, running = running_] {
    struct Done {
      std::shared_ptr<std::atomic<bool>> flag;
      // Runs during unwinding too, so is_alive() also turns false when body() throws.
      ~Done() { *flag = false; }
    } done{running};
    body();
  });
}

}  // namespace folio::platform
