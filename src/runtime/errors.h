// How failures are thrown and written: one form for system errors and one
// text for a caught exception, shared by every part of the program.
#pragma once

#include <exception>
#include <string>

namespace folio::runtime {

// Throws std::system_error for the errno value `err`, naming `what` (usually
// a path).
[[noreturn]] void throw_errno(int err, const std::string& what);

// "[Errno N] text" for the errno value `err`.
std::string errno_text(int err);

// A failure's own text for log lines and boxes: what() of a standard
// exception, "unknown exception" for anything else.
std::string failure_text(const std::exception& error);
std::string failure_text(const std::exception_ptr& error);

}  // namespace folio::runtime
