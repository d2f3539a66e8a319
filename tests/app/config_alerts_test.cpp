// The boxes of the configuration parse (what the parse came to is
// config::config_parser's, tested in tests/config/).
#include "app/config_alerts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/boxes.h"
#include "support/config_files.h"
#include "support/parser_state.h"

namespace folio::app {
namespace {

namespace fs = std::filesystem;
using namespace folio::testing;

// Opens with its own line breaks, so it is joined straight onto the last report line. The log
// carries it only when the warning box was shown.
const std::string kTail = "\n\n所有出現錯誤的設定直到修正之前都不會被套用!!!";
// Only the start of the read failure's text; the tests match it as a prefix because the cause
// follows it.
const std::string kReadFailed = "讀取設定檔時發生錯誤!\n";
const BoxSeen kDefaultsHold{tk::BoxKind::warning, "警告",
                            "在能順利讀取設定檔之前，工具將使用預設設定而非設定檔所修改的內容!\n"
                            "(可嘗試刪除\"工具根目錄/config.ini\"檔案或是透過\"設定>清理設定檔\"來重置設定檔)"};

// Rejected lines end in the report's box, which then ends with the tail, as
// the report does; a quiet parse shows nothing and keeps the report bare.
TEST(ConfigAlerts, TheReportOfRejectedLinesEndsInAWarning) {
  // An empty `errors` marks a quiet parse. In the last case both lines are rejected, and their
  // entries stand in file order, 1 then 2.
  const struct {
    std::string file;
    std::string errors;
  } cases[] = {
      {"", ""},
      {"Add>{a}~{/a}\nAutoOpen>[a]~[x]\nSetToolBarColor>{#123}\n", ""},
      {"bad\n", report_line(1, kNoArrow)},
      {"Add> {a}~{b}\nSetWallpaper>{x}\n",
       report_line(1, "參數錯誤! 找不到分格符(括號)\n正確格式: Add>{書籍名稱}~{可執行檔路徑}") +
           report_line(2, "未知的指令SetWallpaper")},
  };
  for (const auto& c : cases) {
    for (const bool no_alert : {false, true}) {
      // A fresh folder and state for each combination, so no report or setting of an earlier parse
      // can reach the next.
      TempDir dir;
      ParserState app(dir.path() / "config.ini");
      write_bytes(app.cfg_path, c.file);
      const auto boxes = boxes_shown([&] { parse_config(app.cfg_path, app.targets(), no_alert); });
      const bool rejected = !c.errors.empty();
      EXPECT_EQ(app.config_parer_logs, kReportHead + c.errors + (rejected && !no_alert ? kTail : "")) << c.file;
      std::vector<BoxSeen> expected_boxes;
      if (rejected && !no_alert)
        expected_boxes.push_back({tk::BoxKind::warning, "警告", kReportHead + c.errors + kTail});
      EXPECT_EQ(boxes, expected_boxes) << c.file;
    }
  }
}

// A parse ahead hands out its report, and the parse that takes it shows it.
TEST(ConfigAlerts, TheParseAfterAParseAheadShowsItsReport) {
  TempDir dir;
  ParserState app(dir.path() / "config.ini");
  write_bytes(app.cfg_path, "Add>{a}~{/a}\nbad\n");
  config::parse_ahead(app.cfg_path, books::new_parsed_books);
  const auto boxes = boxes_shown([&] { parse_config(app.cfg_path, app.targets()); });
  EXPECT_EQ(boxes,
            (std::vector<BoxSeen>{{tk::BoxKind::warning, "警告", kReportHead + report_line(2, kNoArrow) + kTail}}));
  EXPECT_EQ(app.config_parer_logs, kReportHead + report_line(2, kNoArrow) + kTail);
}

TEST(ConfigAlerts, AFileThatCannotBeReadAlertsTwice) {
  for (const bool no_alert : {false, true}) {
    TempDir dir;
    ParserState app(dir.path() / "config.ini");
    // E4 B8 begins a three-byte UTF-8 character that the line break cuts short, so the text cannot
    // be decoded. The valid first line does not survive this either: the book list stays empty
    // with or without alerts.
    write_bytes(app.cfg_path, "Add>{a}~{/a}\n\xE4\xB8\n");
    const auto boxes = boxes_shown([&] { parse_config(app.cfg_path, app.targets(), no_alert); });
    EXPECT_TRUE(app.book_list().empty());
    if (no_alert) {
      EXPECT_TRUE(boxes.empty());
      // With no boxes to look at, the indexing below would run past the end.
      continue;
    }
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::error);
    EXPECT_EQ(boxes[0].title, "錯誤");
    EXPECT_TRUE(boxes[0].text.starts_with(kReadFailed)) << boxes[0].text;
    // Something must follow the prefix, but its wording is left open.
    EXPECT_GT(boxes[0].text.size(), kReadFailed.size());
    EXPECT_EQ(boxes[1], kDefaultsHold);
  }

  // The first box names what failed.
  TempDir dir;
  ParserState app(dir.path() / "config.ini");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The parse
  // has to report a failure instead of waiting, or this test would hang.
  ASSERT_EQ(::mkfifo(app.cfg_path.c_str(), 0600), 0);
  const auto boxes = boxes_shown([&] { parse_config(app.cfg_path, app.targets()); });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "錯誤");
  EXPECT_TRUE(boxes[0].text.starts_with(kReadFailed + app.cfg_path.string())) << boxes[0].text;
  EXPECT_EQ(boxes[1].title, "警告");
}

TEST(ConfigAlerts, AFileThatCannotBeCreatedAlertsOnce) {
  for (const bool no_alert : {false, true}) {
    TempDir dir;
    // The folder "missing" is never made, so creating the file in it fails.
    ParserState app(dir.path() / "missing" / "config.ini");
    const auto boxes = boxes_shown([&] { logged_lines([&] { parse_config(app.cfg_path, app.targets(), no_alert); }); });
    const std::vector<BoxSeen> expected =
        no_alert ? std::vector<BoxSeen>{}
                 : std::vector<BoxSeen>{{tk::BoxKind::error, "錯誤",
                                         "建立設定檔時發生錯誤! 請嘗試關閉正在操作設定檔的程式，或是檢查設定檔在建立時"
                                         "是否設定唯讀(Read-Only)。(在能順利讀取設定檔之前，工具將使用預設設定)"}};
    EXPECT_EQ(boxes, expected);
  }
}

// The boxes belong to the window whose change the parse follows (a schedule
// editor's re-timing, say), and to the main window by default.
TEST(ConfigAlerts, TheBoxesBelongToTheWindowTheParseIsMadeFor) {
  for (const std::string owner : {".", ".schedule12"}) {
    // One file with a rejected line and one that cannot be decoded, so the owner is checked on the
    // report's warning as well as on the read failure's boxes.
    for (const std::string file : {"bad\n", "Add>{a}~{/a}\n\xE4\xB8\n"}) {
      TempDir dir;
      ParserState app(dir.path() / "config.ini");
      write_bytes(app.cfg_path, file);
      tk::box_seam::clear();
      if (owner == ".") {
        // Leaves the owner out on purpose: this branch tests the default, while the other has to
        // spell out no_alert to reach the owner parameter.
        parse_config(app.cfg_path, app.targets());
      } else {
        parse_config(app.cfg_path, app.targets(), false, owner);
      }
      const auto shown = tk::box_seam::shown();
      tk::box_seam::clear();
      // Without this, a parse that showed no box would pass, since the loop below would have
      // nothing to check.
      ASSERT_FALSE(shown.empty()) << file;
      for (const auto& box : shown) EXPECT_EQ(box.owner, owner) << box.text;
    }
  }
}

// A missing file, or a link to nothing, is created with the header, without a box.
TEST(ConfigAlerts, AFileCreatedWithTheHeaderShowsNothing) {
  TempDir dir;
  ParserState app(dir.path() / "config.ini");
  EXPECT_TRUE(boxes_shown([&] { parse_config(app.cfg_path, app.targets()); }).empty());
  EXPECT_EQ(app.config_parer_logs, kReportHead);

  // The link's relative target is resolved from the link's own folder, giving dotfiles/folio.ini
  // under the temporary folder. Only the folder exists beforehand, so the link points to nothing
  // until the parse creates the file.
  fs::create_directories(dir.path() / "dotfiles");
  ParserState linked(dir.path() / "linked.ini");
  fs::create_symlink("dotfiles/folio.ini", linked.cfg_path);
  EXPECT_TRUE(boxes_shown([&] { parse_config(linked.cfg_path, linked.targets()); }).empty());
}

TEST(RefreshConfig, WarningFirstThenConfirmation) {
  TempDir dir;
  ParserState app(dir.path() / "config.ini");
  write_bytes(app.cfg_path, "bad\n");
  tk::box_seam::clear();
  refresh_config(app.cfg_path, app.targets(), ".");
  const auto shown = tk::box_seam::shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "警告");
  EXPECT_EQ(shown[0].text, kReportHead + report_line(1, kNoArrow) + kTail);
  EXPECT_EQ(shown[0].owner, ".");
  EXPECT_EQ(shown[1].kind, tk::BoxKind::info);
  EXPECT_EQ(shown[1].title, "資訊");
  EXPECT_EQ(shown[1].text, "配置檔案刷新成功!");
  EXPECT_EQ(shown[1].owner, ".");

  // The last argument silences the confirmation along with the warning. The file still holds the
  // bad line, and the log equals a single report without the tail, so each refresh replaces the
  // previous log and does not add to it.
  const auto quiet = boxes_shown([&] { refresh_config(app.cfg_path, app.targets(), ".", false); });
  EXPECT_TRUE(quiet.empty());
  EXPECT_EQ(app.config_parer_logs, kReportHead + report_line(1, kNoArrow));
}

}  // namespace
}  // namespace folio::app
