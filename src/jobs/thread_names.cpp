/*
 * Hands out process-wide thread numbers and builds the text that describes a worker in the log.
 */
#include "jobs/thread_names.h"

#include <pthread.h>

#include <atomic>

namespace folio::jobs {

int next_thread_number() {
  // Atomic, so callers on different threads get different numbers; the first gets 1.
  static std::atomic<int> counter{0};
  return ++counter;
}

unsigned long current_thread_ident() { return static_cast<unsigned long>(pthread_self()); }

std::string worker_description(std::string_view class_name, int thread_number, unsigned long ident) {
  std::string out = "<";
  out += class_name;
  out += "(Thread-" + std::to_string(thread_number) + ", started daemon " + std::to_string(ident) + ")>";
  return out;
}

}  // namespace folio::jobs
