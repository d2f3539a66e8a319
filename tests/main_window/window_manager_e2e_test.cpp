// The built program under a real window manager (openbox): the main window
// comes back where it stood after the close box hid it and the command port
// showed it again, and a debug run's debug window opens in front of the main
// window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "support/program_run.h"
#include "support/waits.h"
#include "support/window_manager.h"
#include "tk/host.h"

namespace {

using folio::testing::ProgramRun;
using folio::testing::TkDriver;
using folio::testing::XWindowId;
namespace wm = folio::testing;

class WindowManagerE2E : public folio::testing::ProgramTest {
 protected:
  static void SetUpTestSuite() { openbox_ = std::make_unique<wm::Openbox>(); }
  static void TearDownTestSuite() { openbox_.reset(); }
  void SetUp() override {
    ProgramTest::SetUp();
    if (!openbox_->installed()) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    ASSERT_TRUE(openbox_->running()) << "openbox did not start";
  }

  // Starts the program and waits until its main window is managed.
  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args) {
    auto run = std::make_unique<ProgramRun>(folder_->exe(), args);
    driver_ = TkDriver::attach(run->pid());
    EXPECT_TRUE(driver_) << run->out() << run->err();
    EXPECT_TRUE(folio::testing::wait_until([&] { return managed(managed_window(".")); })) << run->err();
    return run;
  }
  // The window the window manager manages for the program's toplevel `path`.
  XWindowId managed_window(const std::string& path) const {
    try {
      return wm::managed_window_of(std::stoul(driver_->send({"winfo", "id", path}), nullptr, 16));
    } catch (const std::exception&) {
      return 0;
    }
  }
  static bool managed(XWindowId window) {
    const auto order = wm::stacking_order();
    return window != 0 && std::find(order.begin(), order.end(), window) != order.end();
  }

  static inline std::unique_ptr<wm::Openbox> openbox_;
};

TEST_F(WindowManagerE2E, TheMainWindowComesBackWhereItStoodAfterTheCloseBoxAndAShowThroughTheCommandPort) {
  auto run = start({});
  // The close box hides the window once the background program runs.
  ASSERT_TRUE(folio::testing::wait_until(
      [&] { return run->out().find("[萬卷鏈路]已啟動 Socket 監聽") != std::string::npos; }))
      << run->out();
  ASSERT_TRUE(folio::testing::wait_until([&] { return !driver_->send({"wm", "protocol", ".", "WM_DELETE_WINDOW"}).empty(); }));
  const XWindowId main = managed_window(".");
  // Where the user put it, away from where the window manager places windows.
  const std::pair<int, int> place{431, 257};
  wm::move_by_window_manager(main, place.first, place.second);
  ASSERT_TRUE(folio::testing::wait_until([&] { return wm::frame_position(main) == place; }));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    wm::close_by_window_manager(managed_window("."));
    ASSERT_TRUE(folio::testing::wait_until([&] { return !driver_->main_window_mapped(); }));
    // A second start asks the running program through the command port.
    ProgramRun second(folder_->exe(), {});
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(second.out(), "來自萬卷鏈路的回應: Show window success!\n");
    ASSERT_TRUE(folio::testing::wait_until([&] { return driver_->main_window_mapped(); }));
    EXPECT_TRUE(folio::testing::wait_until([&] { return wm::frame_position(managed_window(".")) == place; }))
        << wm::frame_position(managed_window(".")).first << "," << wm::frame_position(managed_window(".")).second;
  }
  driver_->send({"destroy", "."});
  EXPECT_EQ(run->wait(), 0) << run->err();
}

TEST_F(WindowManagerE2E, ADebugRunOpensTheDebugWindowInFrontOfTheMainWindow) {
  auto run = start({"--debug-mode", "--no-background"});
  std::string debug;
  ASSERT_TRUE(folio::testing::wait_until([&] {
    for (const auto& child : folio::tk::Obj(driver_->send({"winfo", "children", "."})).to_list()) {
      if (driver_->send({"winfo", "toplevel", child.str()}) == child.str() &&
          driver_->send({"wm", "title", child.str()}) == "Debug Window") {
        debug = child.str();
      }
    }
    return !debug.empty() && managed(managed_window(debug));
  }));
  const XWindowId main = managed_window(".");
  const XWindowId window = managed_window(debug);
  EXPECT_TRUE(folio::testing::wait_until([&] { return wm::stands_above(window, main) && wm::active_window() == window; }));
  // Nothing brings the main window forward afterwards.
  folio::testing::wait_until([] { return false; }, folio::testing::quiet_spell(std::chrono::milliseconds(800)));
  EXPECT_TRUE(wm::stands_above(window, main));
  EXPECT_EQ(wm::active_window(), window);
  driver_->send({"destroy", "."});
  EXPECT_EQ(run->wait(), 0) << run->err();
}

}  // namespace
