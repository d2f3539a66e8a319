// The chain of calls that led to a C++ throw. Every throw in the process
// records the return addresses of its callers (the runtime's throw entry is
// wrapped), kept for the last throws; describing an exception later looks its
// record up by the thrown object.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace folio::runtime {

struct TraceFrame {
  std::string function;  // as the symbols name it (mangled or plain); may be empty
  std::string file;      // source file, when debug information has it
  int line = 0;
  std::string object;    // the program or library file, when nothing better is known
};

// The calls that led to the throw of `error`, innermost first; empty when the
// throw was not recorded (too long ago, or not thrown through the runtime).
std::vector<TraceFrame> throw_trace(const std::exception_ptr& error);

}  // namespace folio::runtime
