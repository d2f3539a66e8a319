// A bounded set of threads that run the folder tasks of one job: however many
// logical workers a job starts, at most `limit` threads run at once. Threads
// are made when work waits and no thread is idle, and end once the pool is
// closed and its queue is empty. They are detached: the process may end while
// they run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace folio::jobs {

class TaskPool {
 public:
  explicit TaskPool(unsigned limit);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues a task; the last queued runs first, so a walk goes deep before it
  // goes wide and the queue stays short.
  void submit(std::function<void()> task);
  // No more tasks will come: the threads end when the queue is empty.
  void close();

  unsigned limit() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    unsigned limit = 1;
    unsigned threads = 0;
    unsigned idle = 0;
    bool closed = false;
  };
  static void thread_body(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// The number of threads a job runs at once by default: the processor count.
unsigned default_thread_limit();

}  // namespace folio::jobs
