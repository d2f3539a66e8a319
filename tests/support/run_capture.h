// Runs a program with posix_spawn (no shell) and returns its exit status and
// standard output, for tests that read the display back with X utilities.
#pragma once

#include <string>
#include <vector>

namespace folio::testing {

struct Captured {
  int status = -1;  // exit status, or -1 when the program could not run
  std::string out;
};

// argv[0] is looked up on PATH.
Captured run_capture(const std::vector<std::string>& argv);

}  // namespace folio::testing
