// A fresh toolkit host for each GUI test. ctest runs each test in a process
// of its own, but a whole test binary also runs as one process: the host,
// the message-box seam and the folder-dialog seam are set back at both ends
// of every test.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "tk/file_dialog.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace folio::testing {

class TkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_box_seam();
    tk::init("folioware-test");
  }
  void TearDown() override {
    tk::shutdown();
    reset_box_seam();
  }

 private:
  static void reset_box_seam() {
    tk::box_seam::clear();
    tk::box_seam::answer_unscripted_by_default(false);
    tk::dialog_seam::clear();
  }
};

// Looks at `ready` now and then from each run of a 5 ms Tk timer until it
// holds, and runs `fn` then. The look is made in the timer's own run, not in
// a step posted from it: timers that come due in the same turn (a dialog's
// own deadline, say) run after it.
inline void look_until(std::function<bool()> ready, std::function<void()> fn) {
  if (ready()) {
    fn();
    return;
  }
  tk::call({"after", 5, tk::command([ready = std::move(ready), fn = std::move(fn)] { look_until(ready, fn); })});
}

// Runs `fn` on the UI thread once `ready` holds, looking again every 5 ms
// from a Tk timer; for acting inside a nested loop (an open dialog).
inline void when(std::function<bool()> ready, std::function<void()> fn) {
  tk::post([ready = std::move(ready), fn = std::move(fn)] { look_until(ready, fn); });
}

}  // namespace folio::testing
