// The end-to-end driver itself: a program that stops answering fails the
// test that drives it instead of holding the run for ever.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "support/program_run.h"
#include "tk/host.h"

namespace {

using namespace std::chrono_literals;
using folio::testing::ProgramRun;
using folio::testing::TkDriver;

using TkDriverE2E = folio::testing::ProgramTest;

TEST_F(TkDriverE2E, AProgramThatDoesNotAnswerASendFailsTheTestAndIsEnded) {
  ProgramRun run(folder_->exe(), {"--no-background"});
  driver_ = TkDriver::attach(run.pid());
  ASSERT_TRUE(driver_) << run.out() << run.err();
  ASSERT_TRUE(folio::testing::wait_until([&] { return driver_->main_window_mapped(); }));
  EXPECT_EQ(driver_->send({"pid"}), std::to_string(run.pid()));

  // A stopped process answers nothing.
  ASSERT_EQ(::kill(run.pid(), SIGSTOP), 0);
  driver_->set_send_limit(2s);
  bool threw = false;
  EXPECT_NONFATAL_FAILURE(
      {
        try {
          driver_->send({"winfo", "ismapped", "."});
        } catch (const folio::tk::TclError&) {
          threw = true;
        }
      },
      "did not answer \"winfo ismapped .\" within 2000 ms; its connection to the display was closed");
  EXPECT_TRUE(threw);

  // Without its display the program ends once it runs again.
  ::kill(run.pid(), SIGCONT);
  run.wait(folio::testing::wait_limit());
  EXPECT_FALSE(run.running());
}

}  // namespace
