#include "platform/threads.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/waits.h"

namespace folio::platform {
namespace {

using namespace std::chrono_literals;

// The schedule thread's runs each stop on an event of their own, which nothing
// clears: a wait ends at the set, and the event stays set.
TEST(Event, WaitEndsAtTheSetAndTheEventStaysSetUntilCleared) {
  Event event;
  EXPECT_FALSE(event.wait(1ms));
  event.set();
  EXPECT_TRUE(event.wait(folio::testing::wait_limit()));
  EXPECT_TRUE(event.is_set());
  EXPECT_TRUE(event.wait(0ms));
  event.clear();
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait(1ms));
}

}  // namespace
}  // namespace folio::platform
