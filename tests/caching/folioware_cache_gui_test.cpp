// The main window's "緩存書籍檔案" button opens a new caching window at each
// press; the folder-making helper that nothing calls.
#include <gtest/gtest.h>

#include "caching/cache_window.h"
#include "job_window/marquee_seam.h"
#include "support/config_files.h"
#include "support/desktop.h"
#include "support/main_window_run.h"
#include "support/tk_fixture.h"
#include "support/widgets.h"
#include "tk/host.h"
#include "tk/window.h"

namespace folio {
namespace {

namespace fs = std::filesystem;
using folio::testing::MainWindowRun;
using tk::call;

class FolioCacheButton : public folio::testing::TkTest {
 protected:
  folio::testing::HermeticDesktop desktop_;
};

TEST_F(FolioCacheButton, EachPressOpensAnIndependentCachingWindow) {
  MainWindowRun program({"--no-background"});
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    const std::string button = folio::testing::widget_with_text(MainWindowRun::canvas(), "緩存書籍檔案");
    folio::testing::invoke(button);
    folio::testing::invoke(button);
    MainWindowRun::settle();
    std::vector<std::string> windows;
    for (const auto& top : folio::testing::toplevels())
      if (call({"wm", "title", top}).str() == "緩存") windows.push_back(top);
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& w : windows) {
      EXPECT_EQ(call({"winfo", "parent", w}).str(), ".");
      EXPECT_EQ(call({"winfo", "width", w}).to_int(), 500);
      EXPECT_EQ(call({"winfo", "height", w}).to_int(), 320);
    }
    EXPECT_EQ(job_window::marquee_seam::runs_alive(), 2);
  }));
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(std::chrono::seconds(3)));
}

TEST_F(FolioCacheButton, FolderHelperMakesTheFolderAndClosesTheWindow) {
  folio::testing::TempDir dir;
  const tk::Toplevel window(".", {.title = "等待"});
  caching::make_cache_folder_and_close((dir.path() / "books" / "novels").string() + "/",
                                       (dir.path() / "cache" / "deep").string(), window.path());
  EXPECT_TRUE(fs::is_directory(dir.path() / "cache" / "deep" / "novels"));
  EXPECT_FALSE(tk::window_exists(window.path()));
  // An existing folder is no error.
  const tk::Toplevel again(".", {.title = "等待"});
  caching::make_cache_folder_and_close((dir.path() / "books" / "novels").string(),
                                       (dir.path() / "cache" / "deep").string(), again.path());
  EXPECT_FALSE(tk::window_exists(again.path()));
}

}  // namespace
}  // namespace folio
