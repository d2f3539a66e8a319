/*
 * Turns errno numbers into exceptions or text, and exceptions into text, with errno wording taken
 * from the generic category.
 */
#include "runtime/errors.h"

#include <system_error>

namespace folio::runtime {

void throw_errno(int err, const std::string& what) { throw std::system_error(err, std::generic_category(), what); }

std::string errno_text(int err) {
  return "[Errno " + std::to_string(err) + "] " + std::generic_category().message(err);
}

std::string failure_text(const std::exception& error) { return error.what(); }

std::string failure_text(const std::exception_ptr& error) {
  try {
    // Rethrowing gives access to the held exception's type; `error` must not be null.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace folio::runtime
