/*
 * Runs each function that changes config.ini against real files and compares the resulting bytes,
 * so line ends, the byte-order mark and stripped blanks all count. The file tests write a starting
 * content into a temporary folder, call a writer, then read the file back, together with the
 * captured log where the writer reports there. Failures come out in three ways: creating and
 * appending throw, deleting and updating return false after logging a line, and cleaning returns
 * an outcome holding the failure text. After a failure the file must be as it was. Appending also
 * depends on the line builders and on the reader's view of a line, which are tested first.
 */
#include "config/writers.h"

#include <gtest/gtest.h>

#include <optional>

#include "config/config_file.h"
#include "config/header.h"
#include "support/config_files.h"

namespace folio::config {
namespace {

namespace fs = std::filesystem;
using namespace folio::testing;
using Lines = std::vector<std::string>;


// The header that begins every config.ini the program makes: 19 lines, each
// ended by CR LF, all of them comments to the reader, the version in the
// second.
TEST(ConfigHeader, NineteenCommentLinesWithThisVersionInTheSecond) {
  // The version is written out here and again in the second header line below, so a new version
  // makes both fail until the literals are changed with it.
  EXPECT_EQ(version, "3.2.0");
  const Lines lines = header_lines(version);
  ASSERT_EQ(lines.size(), 19u);
  std::string ended;
  // The lines are joined with CR LF after each one, the last included. Matching data() therefore
  // also shows that the header ends in a line break, so that a command placed right behind it
  // starts on its own line. No header line may read as a command.
  for (const std::string& line : lines) {
    ended += line + "\r\n";
    EXPECT_TRUE(line.starts_with("#")) << line;
    EXPECT_EQ(read_back(line), std::nullopt) << line;
  }
  EXPECT_EQ(data(), ended);

  EXPECT_EQ(lines.front(), "###萬卷匣專用設定檔###");
  EXPECT_EQ(lines[1], "# generateVer>{3.2.0}");
  // The comma of the third line is the full-width one.
  EXPECT_EQ(lines[2], "# 此設定檔可用來新增書籍至App內的列表\xEF\xBC\x8C或是修改工具的主題");
  // This line holds the text of an Add command; the read_back check in the loop above shows that
  // the "# " in front keeps the reader from taking it.
  EXPECT_EQ(lines[6], "# Add>{書籍名稱}~{可執行檔路徑或網址(需加url=在網址頭部}");
  EXPECT_EQ(lines.back(), "# " + std::string(38, '='));
  // The version comes from the argument, not from the program's own version: "9.9" must turn up in
  // the line.
  EXPECT_EQ(header_lines("9.9")[1], "# generateVer>{9.9}");
}

// What the reader takes from a line written as one line of config.ini: the
// same reading as the configuration reader's (line numbers aside).
TEST(ReadBack, TakesFromALineWhatTheReaderTakes) {
  struct Case {
    std::string text;
    std::optional<LineReading> reading;
  };
  // A reading is the command, its first value and its second, which stays empty for commands with
  // one value. AutoOpen is the exception in form: its first value is the whole stripped line with
  // the name respelt, so "autoopen>[a]~['b']" gives "AutoOpen>[a]~['b']". Blanks at the ends are
  // stripped before the name is looked up in any case, but a carriage return or line feed makes
  // the text unreadable even at its end, since the text must be a single line.
  const std::vector<Case> cases = {
      {"Add>{a}~{/a}", LineReading{Command::add, "a", "/a"}},
      {"\u3000 add>{書}~{url=https://b}\t", LineReading{Command::add, "書", "url=https://b"}},
      {"\u001Fadd>{a}~{/a}\u001C", LineReading{Command::add, "a", "/a"}},  // information separators are white space
      {"Add>{\"q\"}~{/it's}", LineReading{Command::add, "q", "/its"}},      // quotation marks go
      {"Add>{a}~{b}~{c}", LineReading{Command::add, "a}~{b", "c"}},         // the last separator splits
      {"Add>{a}~{b} and more", LineReading{Command::add, "a", "b"}},        // text after the last "}" is ignored
      {"SetBackground>{\"/home/u/a b.png\"}", LineReading{Command::set_background, "/home/u/a b.png", ""}},
      {"SETTOOLBARCOLOR>{#fff}", LineReading{Command::set_tool_bar_color, "#fff", ""}},
      {"setbackgroundcolor>{'#000'}", LineReading{Command::set_background_color, "#000", ""}},
      {"SetMainOptionsColor>{#abc}", LineReading{Command::set_main_options_color, "#abc", ""}},
      {"autoopen>[a]~['b']", LineReading{Command::auto_open, "AutoOpen>[a]~['b']", ""}},  // marks stay
      {" AutoOpen> [a] ", LineReading{Command::auto_open, "AutoOpen> [a]", ""}},
      {"", std::nullopt},
      {"  \u3000", std::nullopt},
      {"# Add>{a}~{b}", std::nullopt},
      {"Add>{a}~{b>c}", std::nullopt},  // two arrows
      {"Add {a}~{b}", std::nullopt},    // none
      {"Add >{a}~{b}", std::nullopt},   // a name with a blank misses the table
      {"Add> {a}~{b}", std::nullopt},   // a value that does not begin with "{"
      {"Add>{a}", std::nullopt},
      {"SetBackground>/a.png", std::nullopt},
      {"\uFEFFAdd>{a}~{b}", std::nullopt},  // a byte-order mark is part of the name
      {"Add>{a}~{b}\nAdd>{c}~{d}", std::nullopt},
      {"Add>{a}~{b}\r", std::nullopt},
      {"Add>{a\xFF}~{b}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.reading) << c.text;
}

// Each builder shapes its line differently: add_line puts both values in braces, theme_line adds
// double quotation marks inside the braces, and auto_open_line takes the text as given. reads_back
// asks whether the reader would get the original values out of that text again.
TEST(NewLines, AreWrittenInTheirFormsAndMeanWhatTheyWereMadeFrom) {
  const NewLine add = add_line("書 1", "url=https://x");
  EXPECT_EQ(add.text, "Add>{書 1}~{url=https://x}");
  EXPECT_TRUE(reads_back(add));

  // The reader drops quotation marks from a value, so the pair written here vanishes again and the
  // path comes back as /home/u/a b.png. A mark belonging to the value itself would vanish the same
  // way.
  const NewLine theme = theme_line("SetBackground", "/home/u/a b.png");
  EXPECT_EQ(theme.text, "SetBackground>{\"/home/u/a b.png\"}");
  EXPECT_TRUE(reads_back(theme));

  // An AutoOpen line means the schedule text it is once stripped: blanks
  // around it are written but change nothing the reader takes.
  const NewLine schedule = auto_open_line("  AutoOpen>[a]~[FORMAT-A=Week:1Hour:2Min:3] ");
  EXPECT_EQ(schedule.text, "  AutoOpen>[a]~[FORMAT-A=Week:1Hour:2Min:3] ");
  EXPECT_TRUE(reads_back(schedule));

  // check_new_line is the throwing form of reads_back: silent for a line that survives the
  // reading, UnreadableLine for one that does not.
  EXPECT_NO_THROW(check_new_line(add));
  // A plain try block is used because the message is compared too. ADD_FAILURE covers the case
  // that nothing is thrown.
  try {
    check_new_line(add_line("a", "/x\xFF"));
    ADD_FAILURE() << "no throw";
  } catch (const UnreadableLine& e) {
    // The line is named readably: the byte that is not UTF-8 is replaced.
    EXPECT_STREQ(e.what(), "設定檔無法原樣讀回這一行: Add>{a}~{/x\uFFFD}");
  }
}

// The old content is split at LF, CR LF or a lone CR, each line is stripped, and all are written
// again with CR LF before the new line follows. So "a\rb\r\nc\n" becomes three CR LF lines, and a
// last line without a break, as in "a", gets one first and cannot run into the new line.
TEST(WriteNewLineToConfig, RewritesStrippedLinesAndAppendsTheLineAsGiven) {
  struct Case {
    std::string before;
    std::string new_line;
    std::string after;
  };
  const std::string x = "AutoOpen>[x]~[y]";
  // An empty file has no lines, so the new line stands alone. A file holding just the byte-order
  // mark has one line, the mark itself, which is not stripped as white space; the new line then
  // comes second.
  const std::vector<Case> cases = {
      {"", "AutoOpen>[a]~[b]", "AutoOpen>[a]~[b]\r\n"},
      {"a", x, "a\r\n" + x + "\r\n"},
      {"a\n\n \t\n", x, "a\r\n\r\n\r\n" + x + "\r\n"},                // blank lines kept, new line last
      {"  SetToolBarColor>{#fff}\u3000\r\n# c \r", x, "SetToolBarColor>{#fff}\r\n# c\r\n" + x + "\r\n"},
      {"a\rb\r\nc\n", " " + x + " ", "a\r\nb\r\nc\r\n " + x + " \r\n"},    // new line not stripped
      {kBom + "# head\n", x, kBom + "# head\r\n" + x + "\r\n"},
      {kBom, x, kBom + "\r\n" + x + "\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path cfg = dir.path() / "config.ini";
    write_bytes(cfg, c.before);
    write_new_line_to_config(cfg, auto_open_line(c.new_line));
    EXPECT_EQ(read_bytes(cfg), c.after) << "before: " << c.before;
  }
}

// The three parts fail at different stages: finding the file, decoding it and replacing it.
// Appending never creates config.ini; a missing file is an error for the caller.
TEST(WriteNewLineToConfig, FailuresReachTheCallerAndLeaveTheFile) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  const NewLine x = auto_open_line("AutoOpen>[x]~[y]");
  EXPECT_THROW(write_new_line_to_config(cfg, x), std::system_error);
  EXPECT_FALSE(fs::exists(cfg));

  // The byte FF cannot occur in UTF-8, so the whole file is refused, although its first line is
  // readable. The test asks for no particular exception type here.
  write_bytes(cfg, "a\n\xFF\n");
  EXPECT_THROW(write_new_line_to_config(cfg, x), std::exception);
  EXPECT_EQ(read_bytes(cfg), "a\n\xFF\n");

  // This path takes the bytes written by the test, yet the writer's own change to it fails, and
  // the old content must outlast that.
  const fs::path unwritable = unwritable_config(dir.path());
  write_bytes(unwritable, "a\n");
  EXPECT_THROW(write_new_line_to_config(unwritable, x), std::system_error);
  EXPECT_EQ(read_bytes(unwritable), "a\n");
}

// No writer appends a line that the reader would refuse or read back as
// something else: the line is refused before the file is read, and the file
// keeps every byte.
TEST(WriteNewLineToConfig, RefusesALineThatWouldNotReadBackAndLeavesTheFileAsItWas) {
  struct Case {
    std::string name;
    NewLine line;
  };
  // A line is refused when the reader takes nothing from it, but also when it takes something
  // else. add_line("a", "b}~{c") gives "Add>{a}~{b}~{c}", which splits at the last separator into
  // "a}~{b" and "c". An apostrophe is lost on reading, so "it's" would come back as "its".
  // "autoopen>" comes back as "AutoOpen>", which no longer equals the text given, so even the
  // spelling of the name counts for a new line.
  const std::vector<Case> cases = {
      {"an arrow in a wallpaper path", theme_line("SetBackground", "/home/u/a>b.png")},
      {"an apostrophe in a wallpaper path", theme_line("SetBackground", "/home/u/it's.png")},
      {"a double quotation mark in a colour", theme_line("SetToolBarColor", "#12\"3")},
      {"a line break in a value", theme_line("SetBackground", "/a.png\nAdd>{x}~{/evil}")},
      {"a lone carriage return", theme_line("SetBackground", "/a.png\r")},
      {"bytes that are not UTF-8", theme_line("SetBackground", "/home/u/\xFF.png")},
      {"no theme command of that name", theme_line("SetWallpaper", "/a.png")},
      {"the Add command is no theme command", theme_line("Add", "/a.png")},
      {"a quotation mark in a book name", add_line("\"q\"", "/q")},
      {"an apostrophe in a book value", add_line("q", "/home/u/it's")},
      {"a book value holding the separator", add_line("a", "b}~{c")},
      {"a book name that is not UTF-8", add_line("setup\xFFx", "/sub/setup\xFFx.exe")},
      {"an arrow in a book name", add_line("a>", "/a")},
      {"a schedule whose book holds an arrow", auto_open_line("AutoOpen>[a>b]~[FORMAT-A=Week:1]")},
      {"a schedule command in small letters", auto_open_line("autoopen>[a]~[FORMAT-A=Week:1]")},
      {"a schedule split by a line break", auto_open_line("AutoOpen>[a]~[FORMAT-A=Week:1]\nAdd>{x}~{y}")},
      {"a line the reader does not know", auto_open_line("X")},
      {"a comment", auto_open_line("# AutoOpen>[a]~[b]")},
  };
  // The content mixes line ends, a blank line and outer blanks on purpose: any rewrite would
  // normalise them, so equal bytes show that no rewrite took place.
  const std::string before = kBom + "# head\n\n  Add>{a}~{/a} \r\nSetToolBarColor>{#fff}\r";
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path cfg = dir.path() / "config.ini";
    write_bytes(cfg, before);
    EXPECT_FALSE(reads_back(c.line)) << c.name;
    EXPECT_THROW(write_new_line_to_config(cfg, c.line), UnreadableLine) << c.name;
    EXPECT_EQ(read_bytes(cfg), before) << c.name;
    // Counts the entries of the folder: one means config.ini alone, with no temporary file left
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.name;
  }
}

// The text is compared, case included, with the start of each stripped line, or with its end when
// from_end is set; once stops deleting after the first match. Blank lines are dropped without a
// log line, except that an empty text matches them too: they are then logged as deleted, or, with
// once, kept after the first match.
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
  // In the first row "SetBackground>" takes the lines with {a} and {b} but not SetBackgroundColor,
  // which goes on with "C" where the arrow is expected. The line with {b} is logged in its
  // stripped form. In the from_end row "{x}" takes "A>{x}" because that line ends with it.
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
    // True means that the file was rewritten, not that a line was deleted: the row without a match
    // expects it too.
    EXPECT_TRUE(result) << c.name;
    EXPECT_EQ(read_bytes(cfg), c.after) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

// Unlike appending, deleting does not throw: the caller gets false and the reason goes to the log.
TEST(DeleteMatchLineInConfig, FailureIsLoggedAndReturnsFalse) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  Lines log = logged_lines([&] { EXPECT_FALSE(delete_match_line_in_config(cfg, "X")); });
  ASSERT_EQ(log.size(), 1u);
  // The rest of the message carries the system's own error text, so just the fixed beginning and a
  // fragment of it are checked.
  EXPECT_TRUE(log[0].starts_with("[info]修改設定檔失敗。 ")) << log[0];
  EXPECT_NE(log[0].find("No such file"), std::string::npos) << log[0];
  EXPECT_FALSE(fs::exists(cfg));

  // C0 AF is an overlong sequence, which UTF-8 forbids. The line "X>1" ahead of it would match,
  // yet the failure is the single log line, so decoding covers the whole file before any line is
  // scanned.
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
  // Deletions are logged during the scan, before the write, so this line alone does not prove that
  // the file changed; the return value does.
  EXPECT_EQ(log[0], "[info]已從設定檔案刪除: X>1");
  EXPECT_TRUE(log[1].starts_with("[info]修改設定檔失敗。 ")) << log[1];
  EXPECT_EQ(read_bytes(unwritable), "X>1\nY>2\n");
}

// The clears take every line that the reader reads as their command: its
// name in any case, the line stripped as the reader strips it.
TEST(DeleteCommandLines, TakesEveryLineTheReaderTakesAsTheCommand) {
  // Some lines only look like commands and must stay: the mark in front of the first AutoOpen
  // belongs to its name, "AutoOpen >" has a blank in the name, one line has two arrows, and
  // "ADD>{broken" lacks its second value. "AUTOOPEN>anything at all" is taken, because the reader
  // does not check the form of an AutoOpen value.
  const std::string file = crlf({
      kBom + "AutoOpen>[bom]~[FORMAT-A=Week:1]",
      "# AutoOpen>[c]~[FORMAT-A=Week:1]",
      "AutoOpen>[a]~[FORMAT-A=Week:1Hour:9Min:0]",
      "",
      "autoopen>[b]~[FORMAT-B=2025-03-09 08:05]",
      "  AUTOOPEN>anything at all  ",
      "\u001F\u3000AutoOpen>[x]~[FORMAT-A=Week:2]",
      "AutoOpen >[blank]~[FORMAT-A=Week:1]",
      "AutoOpen>[two]>[arrows]",
      "Add>{a}~{/a}",
      "add>{b}~{/b}",
      "ADD>{broken",
  });
  struct Case {
    Command command;
    std::string after;
    Lines log;
  };
  // Lines of other commands survive but are rewritten: the blank line goes and outer blanks are
  // stripped, so the Add row expects "AUTOOPEN>anything at all" without them.
  const std::vector<Case> cases = {
      {Command::auto_open,
       crlf({kBom + "AutoOpen>[bom]~[FORMAT-A=Week:1]", "# AutoOpen>[c]~[FORMAT-A=Week:1]",
             "AutoOpen >[blank]~[FORMAT-A=Week:1]", "AutoOpen>[two]>[arrows]", "Add>{a}~{/a}", "add>{b}~{/b}",
             "ADD>{broken"}),
       {"[info]已從設定檔案刪除: AutoOpen>[a]~[FORMAT-A=Week:1Hour:9Min:0]",
        "[info]已從設定檔案刪除: autoopen>[b]~[FORMAT-B=2025-03-09 08:05]",
        "[info]已從設定檔案刪除: AUTOOPEN>anything at all", "[info]已從設定檔案刪除: AutoOpen>[x]~[FORMAT-A=Week:2]"}},
      {Command::add,
       crlf({kBom + "AutoOpen>[bom]~[FORMAT-A=Week:1]", "# AutoOpen>[c]~[FORMAT-A=Week:1]",
             "AutoOpen>[a]~[FORMAT-A=Week:1Hour:9Min:0]", "autoopen>[b]~[FORMAT-B=2025-03-09 08:05]",
             "AUTOOPEN>anything at all", "AutoOpen>[x]~[FORMAT-A=Week:2]", "AutoOpen >[blank]~[FORMAT-A=Week:1]",
             "AutoOpen>[two]>[arrows]", "ADD>{broken"}),
       {"[info]已從設定檔案刪除: Add>{a}~{/a}", "[info]已從設定檔案刪除: add>{b}~{/b}"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path cfg = dir.path() / "config.ini";
    write_bytes(cfg, file);
    bool result = false;
    const Lines log = logged_lines([&] { result = delete_command_lines(cfg, c.command); });
    EXPECT_TRUE(result);
    EXPECT_EQ(read_bytes(cfg), c.after);
    EXPECT_EQ(log, c.log);
    // Checks the result against the reader itself, whatever the expected text above says: no line
    // left may still read as the deleted command.
    for (const auto& line : read_config_lines(cfg)) EXPECT_FALSE(reads_as(line, c.command)) << line;
  }

  // A failure changes nothing.
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  write_bytes(cfg, "autoopen>[a]~[b]\n\xFF\n");
  const Lines log = logged_lines([&] { EXPECT_FALSE(delete_command_lines(cfg, Command::auto_open)); });
  // One log line, the failure, shows that the matching first line was not reported as deleted.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("[info]修改設定檔失敗。 ")) << log[0];
  EXPECT_EQ(read_bytes(cfg), "autoopen>[a]~[b]\n\xFF\n");
}

// The update writes the current header, then the old lines that are neither blank nor comments,
// stripped and ended by CR LF. It does not ask whether a kept line is a valid command, so "bad
// line" stays, while "#Add>{c}~{d}" goes as a comment.
TEST(ConfigUpdater, RegeneratesTheHeaderAndKeepsCommands) {
  struct Case {
    std::string before;
    std::string kept;  // what follows the fresh header
  };
  // In the last row the byte-order mark stands before the "#", so the old first line does not
  // count as a comment and is kept behind the fresh header, while "# more" is dropped.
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

// The failure line begins differently from the one for deleting, so the log tells which operation
// failed.
TEST(ConfigUpdater, FailureIsLoggedAndReturnsFalse) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  write_bytes(cfg, "\xFF");
  const Lines log = logged_lines([&] { EXPECT_FALSE(config_updater(cfg)); });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("[info]更新設定檔失敗。 ")) << log[0];
  EXPECT_EQ(read_bytes(cfg), "\xFF");
}

// Existence decides, not content: an empty file counts as present and stays empty, without a
// header.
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

  // The parent folder is not made on the way; its absence reaches the caller as an exception.
  EXPECT_THROW(create_config(dir.path() / "missing" / "config.ini"), std::system_error);
}

// Putting a new file in the place of cfg itself would turn the link into a plain file and leave
// the target with its old content. Each writer that rewrites is therefore run through the link and
// checked at the target.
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
    // A relative link is resolved from the folder that holds it, here "program", not from the
    // working directory, hence the leading "..".
    const fs::path link_to = relative ? fs::path("../dotfiles/folioware.ini") : target;
    write_bytes(target, "Add>{a}~{/a}\r\n");
    // Mode 0640 is not what a new file commonly gets, so a replacement that failed to carry the
    // mode over would show in the check below.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(link_to, cfg);

    // The steps build on each other: the colour line appended here outlives the deletion of the
    // Add line and then stands behind the fresh header after the update.
    write_new_line_to_config(cfg, theme_line("SetToolBarColor", "#123"));
    EXPECT_EQ(read_bytes(target), "Add>{a}~{/a}\r\nSetToolBarColor>{\"#123\"}\r\n");
    EXPECT_TRUE(delete_match_line_in_config(cfg, "Add>"));
    EXPECT_EQ(read_bytes(target), "SetToolBarColor>{\"#123\"}\r\n");
    EXPECT_TRUE(config_updater(cfg));
    EXPECT_EQ(read_bytes(target), data() + "SetToolBarColor>{\"#123\"}\r\n");
    // Starts again from a short content, so that the clear has an AutoOpen line to take and an
    // unknown line, "X", to leave.
    write_bytes(target, "AutoOpen>[a]~[b]\r\nX\r\n");
    EXPECT_TRUE(delete_command_lines(cfg, Command::auto_open));
    EXPECT_EQ(read_bytes(target), "X\r\n");
    EXPECT_TRUE(clean_config(cfg).cleaned);
    EXPECT_EQ(read_bytes(target), data());

    EXPECT_TRUE(fs::is_symlink(cfg));
    // read_symlink gives the stored text unresolved, so a relative link remade as an absolute one
    // would fail here even though it names the same file.
    EXPECT_EQ(fs::read_symlink(cfg), link_to);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only the file itself in either folder: no temporary file stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "program"), fs::directory_iterator()), 1);
  }
}

// The outcome carries either cleaned with an empty failure text, or the reason with cleaned false;
// nothing is thrown for a missing file.
TEST(CleanConfig, ReplacesTheFileByAFreshHeaderOrSaysWhatFailed) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  write_bytes(cfg, "Add>{a}~{b}\n");
  CleanOutcome outcome = clean_config(cfg);
  EXPECT_EQ(read_bytes(cfg), data());
  EXPECT_TRUE(outcome.cleaned);
  EXPECT_EQ(outcome.failure, "");

  // Cleaning needs a file to replace. Where create_config would write a header, clean_config
  // reports the absence and leaves the folder without one.
  fs::remove(cfg);
  outcome = clean_config(cfg);
  EXPECT_FALSE(fs::exists(cfg));
  EXPECT_FALSE(outcome.cleaned);
  EXPECT_NE(outcome.failure.find("No such file"), std::string::npos) << outcome.failure;
}

// The reset replaces the file as every other rewrite does: a link stays a
// link (its target takes the header) and the file keeps its mode.
TEST(CleanConfig, KeepsALinkALinkAndTheFileItsMode) {
  TempDir dir;
  const fs::path dotfiles = dir.path() / "dotfiles";
  fs::create_directories(dotfiles);
  const fs::path target = dotfiles / "folioware.ini";
  const fs::path cfg = dir.path() / "config.ini";
  write_bytes(target, "Add>{a}~{/a}\r\n");
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(target, mode);
  fs::create_symlink("dotfiles/folioware.ini", cfg);

  EXPECT_TRUE(clean_config(cfg).cleaned);
  EXPECT_TRUE(fs::is_symlink(cfg));
  EXPECT_EQ(fs::read_symlink(cfg), "dotfiles/folioware.ini");
  EXPECT_EQ(read_bytes(target), data());
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, mode);
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);

  // A plain file keeps its mode too.
  const fs::path plain = dir.path() / "plain.ini";
  write_bytes(plain, "x\n");
  // Mode 0604 gives others a right the group lacks, an unusual pattern that is unlikely to come
  // about by default.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_TRUE(clean_config(plain).cleaned);
  EXPECT_EQ(read_bytes(plain), data());
  EXPECT_EQ(fs::status(plain).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

  // A link that names nothing is reported as a missing file, and nothing is made.
  fs::remove(target);
  const CleanOutcome failed = clean_config(cfg);
  EXPECT_FALSE(failed.cleaned);
  EXPECT_NE(failed.failure.find("No such file"), std::string::npos) << failed.failure;
  // exists follows a link and is_symlink does not, so the target and the link are checked apart:
  // the target must not be made anew, and the dangling link must remain.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(cfg));
}

}  // namespace
}  // namespace folio::config
