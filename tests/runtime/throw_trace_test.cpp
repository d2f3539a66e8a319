/*
 * Checks that a caught exception can be described by its type, its text and the calls that led to
 * the throw. The tests throw from small named functions, keep the exception as a
 * std::exception_ptr and look for those names in the trace.
 */
#include "runtime/throw_trace.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "runtime/process.h"

namespace trace_test {

// Without noinline the function could be merged into its caller and leave no frame of its own to
// find.
[[gnu::noinline]] void throw_from_our_code() { throw std::runtime_error("boom"); }

[[gnu::noinline]] int throw_from_the_library() {
  std::vector<int> none;
  // at() on an empty vector throws std::out_of_range from library code, with this function as its
  // caller.
  return none.at(3);
}

template <typename Fn>
std::exception_ptr caught(Fn fn) {
  try {
    fn();
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

}  // namespace trace_test

TEST(ThrowTrace, DescribesKindTextAndTheCallsOfTheThrow) {
  const std::exception_ptr error = trace_test::caught(trace_test::throw_from_our_code);
  const std::string text = folio::runtime::describe_exception(error);
  // rfind with position 0 matches only at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind("std::runtime_error: boom\n", 0), 0u) << text;
  EXPECT_NE(text.find("trace_test::throw_from_our_code()"), std::string::npos) << text;
  EXPECT_NE(text.find("throw_trace_test.cpp:"), std::string::npos) << text;
}

TEST(ThrowTrace, CoversThrowsInsideTheStandardLibrary) {
  const std::exception_ptr error = trace_test::caught(trace_test::throw_from_the_library);
  const std::string text = folio::runtime::describe_exception(error);
  // The message after the colon is the library's own wording and is left unchecked.
  EXPECT_EQ(text.rfind("std::out_of_range: ", 0), 0u) << text;
  EXPECT_NE(text.find("trace_test::throw_from_the_library()"), std::string::npos) << text;
}

TEST(ThrowTrace, AKeptFailureKeepsItsOwnTraceAfterLaterThrows) {
  const std::exception_ptr kept = trace_test::caught(trace_test::throw_from_our_code);
  // Ten further throws on the same thread must not replace the trace that belongs to the kept
  // exception.
  for (int i = 0; i < 10; ++i) trace_test::caught(trace_test::throw_from_the_library);
  const auto frames = folio::runtime::throw_trace(kept);
  ASSERT_FALSE(frames.empty());
  bool named = false;
  for (const auto& f : frames) named = named || f.function.find("throw_from_our_code") != std::string::npos;
  EXPECT_TRUE(named);
  EXPECT_TRUE(folio::runtime::throw_trace(std::exception_ptr()).empty());
}
