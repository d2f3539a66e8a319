// Programs started with an argument vector, found along PATH, either waited
// for with a time limit or left to run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace folio::platform {

struct ProcessOutcome {
  // False when the program could not be started; `error` says why.
  bool started = false;
  // True when the program had to be killed at the time limit.
  bool timed_out = false;
  // The exit status of a program that ended by itself; -1 after a signal.
  int exit_status = -1;
  std::string error;
};

// Runs `argv` (argv[0] looked up along PATH) with standard input from
// /dev/null and the program's own standard output and error, and waits until
// it ends or `timeout` has passed; then it is killed and reaped. Only the
// standard descriptors are passed on.
ProcessOutcome run_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Starts `argv` the same way but does not wait: a detached thread reaps it.
// Throws std::system_error when it cannot be started.
pid_t spawn_arguments(const std::vector<std::string>& argv);

}  // namespace folio::platform
