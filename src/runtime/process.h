// The exception barrier, threads that run behind it, and the end of the
// process. Nothing here needs the toolkit.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace folio::runtime {

// Runs `fn`, catching every exception: the trace (kind and text) goes to
// standard error under `where`. Returns false when an exception was caught.
bool guarded(std::string_view where, const std::function<void()>& fn) noexcept;

// Writes an exception's kind (the demangled type) and text, and below them
// the calls that led to its throw where they were recorded
// (runtime/throw_trace.h), as one text.
std::string describe_exception(std::exception_ptr error);

// Starts a detached thread whose body runs behind the exception barrier.
void start_thread(std::string name, std::function<void()> body);

// Flushes the log and ends the process at once with `status`.
[[noreturn]] void exit_process(int status);

}  // namespace folio::runtime
