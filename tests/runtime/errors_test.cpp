/*
 * Checks the helpers that turn an errno value or an exception into readable text, or into a thrown
 * std::system_error.
 */
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace folio::runtime {
namespace {

TEST(Errors, ErrnoTextNamesTheNumberAndTheSystemsText) {
  EXPECT_EQ(errno_text(EINVAL), "[Errno 22] Invalid argument");
  EXPECT_EQ(errno_text(ENOENT), "[Errno 2] No such file or directory");
}

TEST(Errors, ThrowErrnoThrowsASystemErrorNamingWhat) {
  try {
    throw_errno(ENOENT, "/no/such/file");
    FAIL() << "nothing thrown";
  } catch (const std::system_error& e) {
    // Error codes are equal only when number and category both match, so ENOENT in another
    // category would fail here.
    EXPECT_EQ(e.code(), std::error_code(ENOENT, std::generic_category()));
    EXPECT_NE(std::string(e.what()).find("/no/such/file"), std::string::npos) << e.what();
  }
}

TEST(Errors, FailureTextIsWhatOrUnknown) {
  EXPECT_EQ(failure_text(std::runtime_error("it broke")), "it broke");
  EXPECT_EQ(failure_text(std::make_exception_ptr(std::invalid_argument("bad"))), "bad");
  // An int has no what(), so the fixed text stands in for it.
  EXPECT_EQ(failure_text(std::make_exception_ptr(42)), "unknown exception");
}

}  // namespace
}  // namespace folio::runtime
