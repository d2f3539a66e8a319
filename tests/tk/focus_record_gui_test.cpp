// Tk keeps, for each display, a record of the window that holds the keyboard
// focus, and reads the window through it later; this reads that record from
// Tk's own declarations to see that no destroyed window is left in it.
#include <gtest/gtest.h>

#include "support/job_windows.h"
#include "support/tk_fixture.h"
#include "support/waits.h"
#include "tk/host_internal.h"

// After the test headers: X11's macros (None, Bool) clash with their names.
#include <tkInt.h>

namespace folio::tk {
namespace {

using namespace std::chrono_literals;
using FocusRecordTest = folio::testing::TkTest;

TkWindow* display_focus_record() { return TkGetDisplayList()->focusPtr; }

// With no window manager, a window takes the focus itself when the pointer
// enters it, and gives it up when the pointer leaves; the record outlived the
// window once it was destroyed after that.
TEST_F(FocusRecordTest, AWindowThatTookTheFocusByPointerLeavesNoRecordOnceDestroyed) {
  call({"wm", "withdraw", "."});
  XSetInputFocus(TkGetDisplayList()->display, PointerRoot, RevertToPointerRoot, CurrentTime);
  call({"toplevel", ".pointer", "-width", 200, "-height", 150});
  call({"wm", "geometry", ".pointer", "+40+40"});
  ASSERT_TRUE(folio::testing::pump_until([] { return call({"winfo", "viewable", ".pointer"}).to_bool(); }));

  call({"event", "generate", ".pointer", "<Motion>", "-warp", 1, "-x", 100, "-y", 75});
  ASSERT_TRUE(
      folio::testing::pump_until([] { return call({"focus"}).str() == ".pointer"; }, folio::testing::wait_limit()));
  EXPECT_EQ(display_focus_record(),
            reinterpret_cast<TkWindow*>(Tk_NameToWindow(interp(), ".pointer", Tk_MainWindow(interp()))));

  call({"event", "generate", ".pointer", "<Motion>", "-warp", 1, "-x", 600, "-y", 500});
  ASSERT_TRUE(folio::testing::pump_until([] { return call({"focus"}).str().empty(); }, folio::testing::wait_limit()));

  call({"destroy", ".pointer"});
  EXPECT_EQ(display_focus_record(), nullptr);
}

}  // namespace
}  // namespace folio::tk
