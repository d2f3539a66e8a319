// The caching's folder-making helper, which nothing calls. (The main
// window's "緩存書籍檔案" button is tested with the search's button, in
// tests/job_window/job_window_buttons_gui_test.cpp.)
#include <gtest/gtest.h>

#include "caching/cache_window.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"
#include "tk/window.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

using CacheFolderHelper = folio::testing::TkTest;

TEST_F(CacheFolderHelper, MakesTheFolderAndClosesTheWindow) {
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
