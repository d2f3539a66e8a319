#include "config/writers.h"

#include <gtest/gtest.h>

#include "config/header.h"
#include "support/config_files.h"

namespace folio::config {
namespace {

namespace fs = std::filesystem;
using namespace folio::testing;
using Lines = std::vector<std::string>;

const std::string kBom = "\xEF\xBB\xBF";

TEST(ConfigHeader, HoldsTheNineteenLinesOfThisVersion) {
  EXPECT_EQ(version, "3.2.0");
  const std::string expected = crlf({
      "###萬卷匣專用設定檔###",
      "# generateVer>{3.2.0}",
      "# 此設定檔可用來新增書籍至App內的列表\xEF\xBC\x8C或是修改工具的主題",
      "# '#' 是註釋(要應用設定檔的某一行請把'#' 刪除",
      "# 如果能在圖形介面(App內)完成的操作最好避開修改設定檔",
      "### 使用方法 ###",
      "# Add>{書籍名稱}~{可執行檔路徑或網址(需加url=在網址頭部}",
      "# 新增完記得把 '#' 刪掉",
      "# > 設定主介面背景 <",
      "# SetBackground>{背景路徑}",
      "# > 設定主介面背景顏色 <",
      "# SetBackgroundColor>{HTML顏色}",
      "# > 設定主介面按鍵列顏色 <",
      "# SetToolBarColor>{HTML顏色}",
      "# > 設定主介面選項顏色 <",
      "# SetMainOptionsColor>{HTML顏色}",
      "# > 讓排程在預定時間指定打開書籍 <",
      "# AutoOpen>[書籍名稱]~[FORMAT-格式=格式化日期(BFD)]",
      "# ======================================",
  });
  EXPECT_EQ(data(), expected);
  EXPECT_EQ(header_lines("9.9")[1], "# generateVer>{9.9}");
}

TEST(WriteNewLineToConfig, RewritesStrippedLinesAndAppendsTheLineAsGiven) {
  struct Case {
    std::string before;
    std::string new_line;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"", "AutoOpen>[a]~[b]", "AutoOpen>[a]~[b]\r\n"},
      {"a", "X", "a\r\nX\r\n"},
      {"a\n\n \t\n", "X", "a\r\n\r\n\r\nX\r\n"},                // blank lines kept, new line last
      {"  SetToolBarColor>{#fff}\u3000\r\n# c \r", "X", "SetToolBarColor>{#fff}\r\n# c\r\nX\r\n"},
      {"a\rb\r\nc\n", " X ", "a\r\nb\r\nc\r\n X \r\n"},              // new line not stripped
      {kBom + "# head\n", "X", kBom + "# head\r\nX\r\n"},
      {kBom, "X", kBom + "\r\nX\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path cfg = dir.path() / "config.ini";
    write_bytes(cfg, c.before);
    write_new_line_to_config(cfg, c.new_line);
    EXPECT_EQ(read_bytes(cfg), c.after) << "before: " << c.before;
  }
}

TEST(WriteNewLineToConfig, FailuresReachTheCallerAndLeaveTheFile) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  EXPECT_THROW(write_new_line_to_config(cfg, "X"), std::system_error);
  EXPECT_FALSE(fs::exists(cfg));

  write_bytes(cfg, "a\n\xFF\n");
  EXPECT_THROW(write_new_line_to_config(cfg, "X"), std::exception);
  EXPECT_EQ(read_bytes(cfg), "a\n\xFF\n");

  const fs::path unwritable = unwritable_config(dir.path());
  write_bytes(unwritable, "a\n");
  EXPECT_THROW(write_new_line_to_config(unwritable, "X"), std::system_error);
  EXPECT_EQ(read_bytes(unwritable), "a\n");
}

TEST(DeleteMatchLineInConfig, DeletesMatchesAndDropsBlankLines) {
  struct Case {
    std::string name;
    std::string before;
    std::string match;
    bool once;
    bool from_end;
    std::string after;
    Lines log;
  };
  const std::vector<Case> cases = {
      {"the arrow is part of the text",
       "SetBackground>{a}\n\nSetBackgroundColor>{#fff}\n  SetBackground>{b}  \n", "SetBackground>", false, false,
       crlf({"SetBackgroundColor>{#fff}"}),
       {"[info]已從設定檔案刪除: SetBackground>{a}", "[info]已從設定檔案刪除: SetBackground>{b}"}},
      {"case counts", "autoopen>[a]~[b]\r\nAutoOpen>[c]~[d]\r\n", "AutoOpen>", false, false,
       crlf({"autoopen>[a]~[b]"}), {"[info]已從設定檔案刪除: AutoOpen>[c]~[d]"}},
      {"only the first of three", "# h\nX>1\nX>1\n\nX>1\n", "X>1", true, false, crlf({"# h", "X>1", "X>1"}),
       {"[info]已從設定檔案刪除: X>1"}},
      {"empty text matches every line", "a\n\nb\n", "", false, false, "",
       {"[info]已從設定檔案刪除: a", "[info]已從設定檔案刪除: ", "[info]已從設定檔案刪除: b"}},
      {"empty text once keeps blank lines after the first", "a\n\nb\n \n", "", true, false, crlf({"", "b", ""}),
       {"[info]已從設定檔案刪除: a"}},
      {"compared from the end", "A>{x}\nB>{y}\n", "{x}", false, true, crlf({"B>{y}"}),
       {"[info]已從設定檔案刪除: A>{x}"}},
      {"no match still rewrites", "\n a \n\n# c\r", "zzz", false, false, crlf({"a", "# c"}), {}},
      {"byte-order mark stays", kBom + "# h\nSetToolBarColor>{#000}\n", "SetToolBarColor>", false, false,
       crlf({kBom + "# h"}), {"[info]已從設定檔案刪除: SetToolBarColor>{#000}"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path cfg = dir.path() / "config.ini";
    write_bytes(cfg, c.before);
    bool result = false;
    const Lines log = logged_lines([&] { result = delete_match_line_in_config(cfg, c.match, c.once, c.from_end); });
    EXPECT_TRUE(result) << c.name;
    EXPECT_EQ(read_bytes(cfg), c.after) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

TEST(DeleteMatchLineInConfig, FailureIsLoggedAndReturnsFalse) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  Lines log = logged_lines([&] { EXPECT_FALSE(delete_match_line_in_config(cfg, "X")); });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("[info]修改設定檔失敗。 ")) << log[0];
  EXPECT_NE(log[0].find("No such file"), std::string::npos) << log[0];
  EXPECT_FALSE(fs::exists(cfg));

  write_bytes(cfg, "X>1\n\xC0\xAF\n");
  log = logged_lines([&] { EXPECT_FALSE(delete_match_line_in_config(cfg, "X")); });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("[info]修改設定檔失敗。 ")) << log[0];
  EXPECT_EQ(read_bytes(cfg), "X>1\n\xC0\xAF\n");

  // A failed write: the scan's lines stand ahead of the failure line.
  const fs::path unwritable = unwritable_config(dir.path());
  write_bytes(unwritable, "X>1\nY>2\n");
  log = logged_lines([&] { EXPECT_FALSE(delete_match_line_in_config(unwritable, "X")); });
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "[info]已從設定檔案刪除: X>1");
  EXPECT_TRUE(log[1].starts_with("[info]修改設定檔失敗。 ")) << log[1];
  EXPECT_EQ(read_bytes(unwritable), "X>1\nY>2\n");
}

TEST(ConfigUpdater, RegeneratesTheHeaderAndKeepsCommands) {
  struct Case {
    std::string before;
    std::string kept;  // what follows the fresh header
  };
  const std::vector<Case> cases = {
      {"###萬卷匣專用設定檔###\n# generateVer>{1.0.0}\n# ===\n", ""},
      {"# old\n\n  Add>{a}~{b}  \n#Add>{c}~{d}\nSetToolBarColor>{#fff}\r\nbad line\r", crlf({"Add>{a}~{b}",
                                                                                         "SetToolBarColor>{#fff}",
                                                                                         "bad line"})},
      {kBom + "###萬卷匣專用設定檔###\n# more\nAdd>{a}~{b}\n", crlf({kBom + "###萬卷匣專用設定檔###", "Add>{a}~{b}"})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path cfg = dir.path() / "config.ini";
    write_bytes(cfg, c.before);
    EXPECT_TRUE(config_updater(cfg));
    EXPECT_EQ(read_bytes(cfg), data() + c.kept) << c.before;
  }
}

TEST(ConfigUpdater, FailureIsLoggedAndReturnsFalse) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  write_bytes(cfg, "\xFF");
  const Lines log = logged_lines([&] { EXPECT_FALSE(config_updater(cfg)); });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("[info]更新設定檔失敗。 ")) << log[0];
  EXPECT_EQ(read_bytes(cfg), "\xFF");
}

TEST(CreateConfig, WritesTheHeaderOnlyWhenNothingIsThere) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  create_config(cfg);
  EXPECT_EQ(read_bytes(cfg), data());

  write_bytes(cfg, "");
  create_config(cfg);
  EXPECT_EQ(read_bytes(cfg), "");

  write_bytes(cfg, "Add>{a}~{b}");
  create_config(cfg);
  EXPECT_EQ(read_bytes(cfg), "Add>{a}~{b}");

  EXPECT_THROW(create_config(dir.path() / "missing" / "config.ini"), std::system_error);
}

TEST(Writers, ASymlinkedConfigKeepsItsLinkAndItsTargetTakesEveryChange) {
  // A relative link, and an absolute one into another folder.
  for (const bool relative : {true, false}) {
    SCOPED_TRACE(relative ? "relative" : "absolute");
    TempDir dir;
    const fs::path dotfiles = dir.path() / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(dir.path() / "program");
    const fs::path target = dotfiles / "folioware.ini";
    const fs::path cfg = dir.path() / "program" / "config.ini";
    const fs::path link_to = relative ? fs::path("../dotfiles/folioware.ini") : target;
    write_bytes(target, "Add>{a}~{/a}\r\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(link_to, cfg);

    write_new_line_to_config(cfg, "SetToolBarColor>{#123}");
    EXPECT_EQ(read_bytes(target), "Add>{a}~{/a}\r\nSetToolBarColor>{#123}\r\n");
    EXPECT_TRUE(delete_match_line_in_config(cfg, "Add>"));
    EXPECT_EQ(read_bytes(target), "SetToolBarColor>{#123}\r\n");
    EXPECT_TRUE(config_updater(cfg));
    EXPECT_EQ(read_bytes(target), data() + "SetToolBarColor>{#123}\r\n");

    EXPECT_TRUE(fs::is_symlink(cfg));
    EXPECT_EQ(fs::read_symlink(cfg), link_to);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only the file itself in either folder: no temporary file stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "program"), fs::directory_iterator()), 1);
  }
}

TEST(CleanConfig, ReplacesTheFileByAFreshHeaderAndTellsTheUser) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  write_bytes(cfg, "Add>{a}~{b}\n");
  auto boxes = boxes_shown([&] { clean_config(cfg, ".settings"); });
  EXPECT_EQ(read_bytes(cfg), data());
  EXPECT_EQ(boxes, (std::vector<BoxSeen>{{tk::BoxKind::info, "資訊", "清理設定檔成功!"}}));

  fs::remove(cfg);
  boxes = boxes_shown([&] { clean_config(cfg, ".settings"); });
  EXPECT_FALSE(fs::exists(cfg));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, tk::BoxKind::error);
  EXPECT_EQ(boxes[0].title, "錯誤");
  EXPECT_TRUE(boxes[0].text.starts_with("清理設定檔失敗! ")) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("No such file"), std::string::npos) << boxes[0].text;
}

TEST(CleanConfig, BoxesBelongToTheWindowThatAsked) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  write_bytes(cfg, "");
  tk::box_seam::clear();
  clean_config(cfg, ".settings");
  const auto shown = tk::box_seam::shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, ".settings");
  tk::box_seam::clear();
}

}  // namespace
}  // namespace folio::config
