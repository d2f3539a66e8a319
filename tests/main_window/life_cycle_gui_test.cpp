/*
 * Runs the functions that show, hide, destroy and quit the main window against a live Tk root,
 * both from the UI thread and from a second one. The tests pin down a hand-over: a show request
 * returns with the window state unchanged, and the step takes effect once the UI thread processes
 * pending work or runs its loop. Requests that come after "." is destroyed must have no effect.
 * Quitting ends the process, so those cases run in a death-test child and are judged by exit
 * status.
 */
#include "main_window/life_cycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/tk_fixture.h"

namespace folio::main_window {
namespace {

using LifeCycle = folio::testing::TkTest;

std::string state() { return tk::call({"wm", "state", "."}).str(); }

// Joins before returning, so the operation has finished on the worker while the UI thread
// processed nothing. An operation that waited for the UI thread would therefore hang here.
void from_thread(void (*operation)()) {
  std::thread worker(operation);
  worker.join();
}

TEST_F(LifeCycle, ShowWindowFromAnotherThreadShowsTheHiddenWindowOnTheUiThread) {
  tk::call({"wm", "withdraw", "."});
  tk::call({"update"});
  from_thread(show_main_window);
  EXPECT_EQ(state(), "withdrawn");  // handed over, not run on the caller
  tk::process_pending();
  EXPECT_EQ(state(), "normal");
}

TEST_F(LifeCycle, ShowWindowOnTheUiThreadReturnsBeforeTheWindowIsShown) {
  tk::call({"wm", "withdraw", "."});
  tk::call({"update"});
  show_main_window();
  EXPECT_EQ(state(), "withdrawn");
  tk::process_pending();
  EXPECT_EQ(state(), "normal");
}

TEST_F(LifeCycle, ShowWindowOnAShownWindowKeepsItShown) {
  tk::call({"update"});
  show_main_window();
  tk::process_pending();
  EXPECT_EQ(state(), "normal");
  EXPECT_TRUE(tk::call({"winfo", "ismapped", "."}).to_bool());
}

TEST_F(LifeCycle, HidingAndShowingKeepTheSameWidgetsAndOpenWindows) {
  const std::string button = tk::new_path();
  const std::string feature = tk::new_path();
  tk::call({"button", button, "-text", "x"});
  tk::call({"pack", button});
  tk::call({"toplevel", feature});
  tk::call({"update"});
  hide_main_window();
  // Unlike showing, hiding is visible at once, with no pending work processed in between.
  EXPECT_EQ(state(), "withdrawn");
  EXPECT_TRUE(tk::call({"winfo", "ismapped", feature}).to_bool());
  show_main_window();
  tk::process_pending();
  EXPECT_EQ(state(), "normal");
  EXPECT_TRUE(tk::call({"winfo", "exists", button}).to_bool());
  EXPECT_TRUE(tk::call({"winfo", "ismapped", feature}).to_bool());
}

TEST_F(LifeCycle, DeleteWindowFromAnotherThreadEndsTheEventLoopAndClosesFeatureWindows) {
  tk::call({"toplevel", tk::new_path()});
  std::thread worker([] {
    // The pause gives the UI thread time to enter main_loop(), so the request normally meets a
    // running loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    destroy_main_window();
  });
  tk::main_loop();  // returns once "." is gone
  worker.join();
  EXPECT_FALSE(main_window_exists());
}

TEST_F(LifeCycle, StepsArrivingAfterTheLoopEndedDoNothing) {
  tk::call({"destroy", "."});
  from_thread(show_main_window);
  from_thread(destroy_main_window);
  from_thread(quit_program);  // would end the process if it ran
  show_main_window();
  tk::process_pending();
  EXPECT_FALSE(main_window_exists());
}

TEST_F(LifeCycle, QuitOnTheUiThreadEndsTheProcessWithStatusZero) {
  // The threadsafe style starts the test binary afresh for the child instead of only forking,
  // which matters where threads are in use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        tk::call({"update"});
        quit_program();
        std::_Exit(7);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LifeCycle, QuitFromAnotherThreadEndsTheProcessWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> returned{false};
        std::thread worker([&] {
          // The statuses tell the failures apart: 8 if the worker ended without quit_program()
          // returning, 9 if the loop ended normally. Only 0 passes.
          quit_program();
          returned = true;
        });
        worker.join();
        if (!returned) std::_Exit(8);
        tk::main_loop();
        std::_Exit(9);  // the loop ended without the quit step
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace folio::main_window
