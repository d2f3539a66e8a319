/*
 * Runs queued tasks on detached threads. `submit` queues a task and then makes a thread or wakes
 * an idle one. The threads hold the shared State themselves, so it outlives a pool that is
 * destroyed while they work.
 */
#include "jobs/task_pool.h"

#include <thread>

#include "runtime/log.h"

namespace folio::jobs {

unsigned default_thread_limit() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 4 : n;
}

TaskPool::TaskPool(unsigned limit) : state_(std::make_shared<State>()) {
  state_->limit = limit == 0 ? default_thread_limit() : limit;
}

TaskPool::~TaskPool() { close(); }

unsigned TaskPool::limit() const { return state_->limit; }

void TaskPool::submit(std::function<void()> task) {
  bool spawn = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    if (state_->idle == 0 && state_->threads < state_->limit) {
      // Counted under the lock, before the thread exists, so submits at the same time cannot pass
      // the limit.
      ++state_->threads;
      spawn = true;
    }
  }
  if (spawn) {
    std::thread(thread_body, state_).detach();
  } else {
    state_->cv.notify_one();
  }
}

void TaskPool::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->cv.notify_all();
}

void TaskPool::thread_body(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->queue.empty()) {
      auto task = std::move(state->queue.back());
      state->queue.pop_back();
      lock.unlock();
      // An exception that left a detached thread would end the process.
      try {
        task();
      } catch (const std::exception& e) {
        log_error_text(std::string("folder task: ") + e.what() + "\n");
      } catch (...) {
        log_error_text("folder task: unknown exception\n");
      }
      lock.lock();
      continue;
    }
    // Reached with an empty queue only, so tasks queued before the close still run.
    if (state->closed) break;
    ++state->idle;
    state->cv.wait(lock);
    --state->idle;
  }
  --state->threads;
}

}  // namespace folio::jobs
