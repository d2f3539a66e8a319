// Names and descriptions of the job threads, as the log lines show them.
#pragma once

#include <string>
#include <string_view>

namespace folio::jobs {

// The next number of the process's unnamed threads (1, 2, 3, ...): the job
// threads, the logical workers and the marquee runs each take one, so their
// names read "Thread-N".
int next_thread_number();

// The system identifier of the calling thread.
unsigned long current_thread_ident();

// "<ChildSearchWorker(Thread-3, started daemon 1402...)>": the description of
// a running worker in the log lines.
std::string worker_description(std::string_view class_name, int thread_number, unsigned long ident);

}  // namespace folio::jobs
