// The main window's "快速搜索" button opens a new search window at each press.
#include <gtest/gtest.h>

#include "job_window/marquee_seam.h"
#include "support/desktop.h"
#include "support/main_window_run.h"
#include "support/tk_fixture.h"
#include "support/widgets.h"
#include "tk/host.h"

namespace folio {
namespace {

using folio::testing::MainWindowRun;
using tk::call;

// Adds the desktop fixture as a member, so it exists before the test body starts the main window's
// program.
class FolioSearchButton : public folio::testing::TkTest {
 protected:
  folio::testing::HermeticDesktop desktop_;
};

TEST_F(FolioSearchButton, EachPressOpensAnIndependentSearchWindow) {
  MainWindowRun program({"--no-background"});
  // The checks run inside the program's callback. An assertion that fails there returns from the
  // callback, not from the test.
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    const std::string button = folio::testing::widget_with_text(MainWindowRun::canvas(), "快速搜索");
    folio::testing::invoke(button);
    // The second press follows without settling in between, so the first window need not be
    // finished when the next one is asked for.
    folio::testing::invoke(button);
    MainWindowRun::settle();
    std::vector<std::string> windows;
    // The list of toplevels can hold other windows too, so the search windows are picked out by
    // their title.
    for (const auto& top : folio::testing::toplevels())
      if (call({"wm", "title", top}).str() == "FSU 快速搜索") windows.push_back(top);
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& w : windows) {
      EXPECT_EQ(call({"winfo", "parent", w}).str(), ".");
      EXPECT_EQ(call({"winfo", "class", w}).str(), "Folioware");
      EXPECT_EQ(call({"winfo", "width", w}).to_int(), 1180);
      EXPECT_EQ(call({"winfo", "height", w}).to_int(), 800);
    }
    // One marquee per search window: the second neither shares nor replaces the first one's.
    EXPECT_EQ(job_window::marquee_seam::runs_alive(), 2);
  }));
  // The windows went with the main window, and so do their marquees.
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(std::chrono::seconds(3)));
}

}  // namespace
}  // namespace folio
