// The main window's "快速搜索" and "緩存書籍檔案" buttons each open a new,
// independent window of their own at every press.
#include <gtest/gtest.h>

#include <ostream>

#include "job_window/marquee_seam.h"
#include "support/desktop.h"
#include "support/main_window_run.h"
#include "support/tk_fixture.h"
#include "support/waits.h"
#include "support/widgets.h"
#include "tk/host.h"

namespace folio {
namespace {

using folio::testing::MainWindowRun;
using tk::call;

struct JobButton {
  const char* name;    // the case's name
  const char* button;  // the function button's text
  const char* title;   // the title of the window it opens
  int width;
  int height;
};

std::ostream& operator<<(std::ostream& os, const JobButton& b) { return os << b.name; }

class JobWindowButton : public folio::testing::TkTest, public ::testing::WithParamInterface<JobButton> {
 protected:
  folio::testing::HermeticDesktop desktop_;
};

TEST_P(JobWindowButton, EachPressOpensAnIndependentWindow) {
  const JobButton& b = GetParam();
  MainWindowRun program({"--no-background"});
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    const std::string button = folio::testing::widget_with_text(MainWindowRun::canvas(), b.button);
    folio::testing::invoke(button);
    folio::testing::invoke(button);
    MainWindowRun::settle();
    std::vector<std::string> windows;
    for (const auto& top : folio::testing::toplevels())
      if (call({"wm", "title", top}).str() == b.title) windows.push_back(top);
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& w : windows) {
      EXPECT_EQ(call({"winfo", "parent", w}).str(), ".");
      EXPECT_EQ(call({"winfo", "class", w}).str(), "Folioware");
      EXPECT_EQ(call({"winfo", "width", w}).to_int(), b.width);
      EXPECT_EQ(call({"winfo", "height", w}).to_int(), b.height);
    }
    EXPECT_EQ(job_window::marquee_seam::runs_alive(), 2);
  }));
  // The windows went with the main window, and so do their marquees.
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(folio::testing::wait_limit()));
}

INSTANTIATE_TEST_SUITE_P(, JobWindowButton,
                         ::testing::Values(JobButton{"search", "快速搜索", "FSU 快速搜索", 1180, 800},
                                           JobButton{"caching", "緩存書籍檔案", "緩存", 500, 320}),
                         [](const ::testing::TestParamInfo<JobButton>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace folio
