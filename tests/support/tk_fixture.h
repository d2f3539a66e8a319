// A fresh toolkit host for each GUI test (each test runs in its own process).
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "tk/host.h"

namespace folio::testing {

class TkTest : public ::testing::Test {
 protected:
  void SetUp() override { tk::init("folioware-test"); }
  void TearDown() override { tk::shutdown(); }
};

// Runs `fn` on the UI thread once `ready` holds, looking again every 5 ms
// from a Tk timer; for acting inside a nested loop (an open dialog).
inline void when(std::function<bool()> ready, std::function<void()> fn) {
  tk::post([ready = std::move(ready), fn = std::move(fn)] {
    if (ready()) {
      fn();
    } else {
      tk::call({"after", 5, tk::command([ready, fn] { when(ready, fn); })});
    }
  });
}

}  // namespace folio::testing
