/*
 * Gives a test a folder of empty asset files as its working directory and puts the old directory
 * back afterwards. SetUp has to run first, because cfg_path() and assets() hang off root_. Parsing
 * again sends the books to the caller's registry, and the themes, auto-open list and logs to the
 * fixture's members.
 */
#include "support/book_windows.h"

#include "config/config_parser.h"
#include "tk/message_box.h"

namespace folio::testing {

namespace fs = std::filesystem;

void BookWindowsTest::SetUp() {
  TkTest::SetUp();
  // These tests read the boxes from the record; none waits for a person.
  tk::box_seam::answer_unscripted_by_default(true);
  root_ = desktop_.root() / "program";
  for (const char* name :
       {"folioware.ico", "folioware.png", "open_book.png", "open_book.ico", "settings_icon.png", "refresh.png",
        "download2.png", "search.png", "search.ico", "beach_ball.png", "transparent.png", "download.png",
        "download.ico", "download2.ico", "clock.png", "clock.ico", "about.png", "about.ico", "about_no_circle.png",
        "about_no_circle.ico", "wrench.ico", "edit_book.ico", "edit_book.png", "ex.png"}) {
    // write_file makes missing folders too, so the first file creates the assets folder, which
    // must exist before current_path() can enter it.
    write_file(assets() / name, "");
  }
  previous_cwd_ = fs::current_path();
  fs::current_path(assets());
}

void BookWindowsTest::TearDown() {
  fs::current_path(previous_cwd_);
  TkTest::TearDown();
}

void BookWindowsTest::reparse(books::BookRegistry& registry) {
  config::config_parser(cfg_path(), {registry, [this](const config::ThemeLines& lines) { set_theme_values(themes_, lines); },
                                     auto_open_list_, config_parer_logs_});
}

}  // namespace folio::testing
