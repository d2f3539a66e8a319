/*
 * Checks the two functions that replace one schedule line in config.ini, one given a whole new
 * line and the other just a new book name. The tests write a file into a temporary folder, call a
 * rewriter and compare the file byte for byte. The old text and the new line are checked before
 * the file is read, and a failed read or write throws and leaves the file's bytes alone. A
 * successful call writes the whole file anew with CRLF line ends, even when no line was replaced.
 */
#include "background/core/schedule_rewriters.h"

#include <gtest/gtest.h>

#include <system_error>

#include "config/line_check.h"
#include "support/config_files.h"
#include "text/utf8.h"

namespace folio::background {
namespace {

using namespace folio::testing;

// A config.ini with mixed line ends, blanks around lines, a comment, a blank
// line and no line end after the last line.
const std::string kFile =
    "# 設定\r\n"
    "Add>[Notes]~[/bin/true]\n"
    "\r\n"
    "  AutoOpen>[Notes]~[FORMAT-A=Week:1Hour:9Min:0]  \r"
    "AutoOpen>[Other]~[FORMAT-B=2026-12-18 08:05]\n"
    "AutoOpen>[Notes]~[FORMAT-B=2026-12-18 08:05]\r\n"
    "\tAutoOpen>[Third]~[FORMAT-A=Week:1Hour:9Min:0] tail";

// kFile as every rewrite writes it when nothing is replaced.
const std::vector<std::string_view> kNormal = {
    "# 設定",
    "Add>[Notes]~[/bin/true]",
    "",
    "AutoOpen>[Notes]~[FORMAT-A=Week:1Hour:9Min:0]",
    "AutoOpen>[Other]~[FORMAT-B=2026-12-18 08:05]",
    "AutoOpen>[Notes]~[FORMAT-B=2026-12-18 08:05]",
    "AutoOpen>[Third]~[FORMAT-A=Week:1Hour:9Min:0] tail",
};

// Builds the expected file with the line at index, counted from 0 with the blank line included,
// replaced by the given one. An index past the end, such as 99, replaces nothing. The last line
// gets a CRLF too, though kFile ends without one.
std::string normal_with(std::size_t index, std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < kNormal.size(); ++i) {
    out += i == index ? line : kNormal[i];
    out += "\r\n";
  }
  return out;
}

struct Case {
  const char* what;
  bool time;  // rewrite_schedule_time, else rewrite_schedule_book
  std::string old_text;
  // The whole new line for a new time, but the bare book name for a new book.
  std::string argument;
  std::string expected;
  bool found = true;  // a line held the old text
};

// A line is picked by book, form and time text together, which tells two schedules of one book
// apart, or two books with the same time. Times are not read as numbers: "Hour:09" does not find
// "Hour:9".
TEST(ScheduleRewriters, ByteExactResults) {
  const std::vector<Case> cases = {
      {"re-time the first of two schedules of one book", true, "AutoOpen>[Notes]~[FORMAT-A=Week:1Hour:9Min:0]",
       "AutoOpen>[Notes]~[FORMAT-A=Week:2Hour:10Min:30]",
       normal_with(3, "AutoOpen>[Notes]~[FORMAT-A=Week:2Hour:10Min:30]")},
      {"re-time the second of two schedules of one book", true, "AutoOpen>[Notes]~[FORMAT-B=2026-12-18 08:05]",
       "AutoOpen>[Notes]~[FORMAT-B=2027-01-01 00:00]",
       normal_with(5, "AutoOpen>[Notes]~[FORMAT-B=2027-01-01 00:00]")},
      {"the new line is written as passed, blanks included", true,
       " AutoOpen>[Notes]~[FORMAT-B=2026-12-18 08:05] ", "  AutoOpen>[Notes]~[FORMAT-A=Week:3]  ",
       normal_with(5, "  AutoOpen>[Notes]~[FORMAT-A=Week:3]  ")},
      {"re-target the second of two schedules with the same time", false,
       "AutoOpen>[Notes]~[FORMAT-B=2026-12-18 08:05]", "New",
       normal_with(5, "AutoOpen>[New]~[FORMAT-B=2026-12-18 08:05]")},
      {"re-target the first of them", false, "AutoOpen>[Other]~[FORMAT-B=2026-12-18 08:05]", "New",
       normal_with(4, "AutoOpen>[New]~[FORMAT-B=2026-12-18 08:05]")},
      {"re-target drops text after the last bracket", false,
       "AutoOpen>[Third]~[FORMAT-A=Week:1Hour:9Min:0] tail", "書",
       normal_with(6, "AutoOpen>[書]~[FORMAT-A=Week:1Hour:9Min:0]")},
      {"re-target to the same book replaces nothing", false, "AutoOpen>[Notes]~[FORMAT-A=Week:1Hour:9Min:0]",
       "Notes", normal_with(99, "")},
      {"times are compared as texts", true, "AutoOpen>[Notes]~[FORMAT-A=Week:1Hour:09Min:0]",
       "AutoOpen>[Notes]~[FORMAT-A=Week:5]", normal_with(99, ""), false},
      {"a schedule no longer in the file", false, "AutoOpen>[Gone]~[FORMAT-A=Week:1]", "New", normal_with(99, ""),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto cfg = dir.path() / "config.ini";
    write_bytes(cfg, kFile);
    // Starts as the opposite of the expected value, so a rewriter that never sets it fails the
    // check below.
    bool found = !c.found;
    const bool result = c.time ? rewrite_schedule_time(cfg, c.old_text, c.argument, &found)
                               : rewrite_schedule_book(cfg, c.old_text, c.argument, &found);
    // True says that the old text was a schedule, not that a line was replaced: the rows with
    // found false return true as well.
    EXPECT_TRUE(result);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(read_bytes(cfg), c.expected);
  }
}

// The byte order mark stays in front of the first line's prefix, so that line does not match and
// is written back with its mark. Of the two equal lines at the end just the first is replaced, so
// one call changes one schedule.
TEST(ScheduleRewriters, LinesThatAreNeverCandidates) {
  TempDir dir;
  const auto cfg = dir.path() / "config.ini";
  // Kept apart from the text after it: a hex escape takes in the hex digits that follow, so an "A"
  // right behind \xBF would become part of the escape.
  const std::string bom = "\xEF\xBB\xBF";
  write_bytes(cfg, bom + "AutoOpen>[A]~[FORMAT-A=Week:1]\nautoopen>[A]~[FORMAT-A=Week:1]\nAutoOpen>[A]~[FORMAT-C=1]\n"
                         "AutoOpen>[A]~[FORMAT-A=Week:1]\nAutoOpen>[A]~[FORMAT-A=Week:1]\n");
  EXPECT_TRUE(rewrite_schedule_time(cfg, "AutoOpen>[A]~[FORMAT-A=Week:1]", "AutoOpen>[A]~[FORMAT-A=Week:2]"));
  EXPECT_EQ(read_bytes(cfg), crlf({bom + "AutoOpen>[A]~[FORMAT-A=Week:1]", "autoopen>[A]~[FORMAT-A=Week:1]",
                                   "AutoOpen>[A]~[FORMAT-C=1]", "AutoOpen>[A]~[FORMAT-A=Week:2]",
                                   "AutoOpen>[A]~[FORMAT-A=Week:1]"}));
}

TEST(ScheduleRewriters, NoScheduleIsFalseAndLeavesTheFileByteIdentical) {
  for (const char* old_text : {"", "AutoOpen>[Book]", "AutoOpen>[Notes]~[format-A=Week:1]"}) {
    SCOPED_TRACE(old_text);
    TempDir dir;
    const auto cfg = dir.path() / "config.ini";
    write_bytes(cfg, kFile);
    EXPECT_FALSE(rewrite_schedule_time(cfg, old_text, "AutoOpen>[x]~[FORMAT-A=Week:1]"));
    EXPECT_FALSE(rewrite_schedule_book(cfg, old_text, "x"));
    // One comparison covers both calls. kFile has mixed line ends, so even a rewrite that replaced
    // nothing would show up here.
    EXPECT_EQ(read_bytes(cfg), kFile);
  }
  // Not even read: a missing file stays missing, without an error.
  TempDir dir;
  EXPECT_FALSE(rewrite_schedule_book(dir.path() / "config.ini", "AutoOpen>[Book]", "x"));
}

// A new line that the reader would refuse or read as another schedule text
// is refused before the file is read: the file keeps every byte.
TEST(ScheduleRewriters, ANewLineThatWouldNotReadBackIsRefusedAndLeavesTheFile) {
  // This schedule is in kFile, so a call that got past the check of the new line would replace it.
  const std::string old_text = "AutoOpen>[Other]~[FORMAT-B=2026-12-18 08:05]";
  struct Case {
    std::string new_line_or_book;
    bool whole_line;  // a new time's whole line, or a new book's name
  };
  // The refused texts include a ">" inside the book name, a lower-case prefix, a line break that
  // would split the line in two, and the byte 0xFF, which is never valid UTF-8.
  const std::vector<Case> cases = {
      {"AutoOpen>[a>b]~[FORMAT-A=Week:1]", true}, {"autoopen>[a]~[FORMAT-A=Week:1]", true},
      {"AutoOpen>[a]~[FORMAT-A=Week:1]\nAdd>{x}~{y}", true}, {"AutoOpen>[\xFF]~[FORMAT-A=Week:1]", true},
      {"x", true}, {"a>b", false}, {"a\rb", false}, {"\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_line_or_book);
    TempDir dir;
    const auto cfg = dir.path() / "config.ini";
    write_bytes(cfg, kFile);
    EXPECT_THROW(c.whole_line ? rewrite_schedule_time(cfg, old_text, c.new_line_or_book)
                              : rewrite_schedule_book(cfg, old_text, c.new_line_or_book),
                 config::UnreadableLine);
    EXPECT_EQ(read_bytes(cfg), kFile);
  }
}

TEST(ScheduleRewriters, ReadFailuresAreThrownAndCreateNothing) {
  TempDir dir;
  const auto cfg = dir.path() / "config.ini";
  const std::string old_text = "AutoOpen>[A]~[FORMAT-A=Week:1]";
  EXPECT_THROW(rewrite_schedule_time(cfg, old_text, "AutoOpen>[x]~[FORMAT-A=Week:2]"), std::system_error);
  EXPECT_THROW(rewrite_schedule_book(cfg, old_text, "x"), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(cfg));
  // The bad byte stands on a line after the one to be replaced. The call still fails and the first
  // line keeps its old book, so nothing is written before the whole file has been decoded.
  write_bytes(cfg, "AutoOpen>[A]~[FORMAT-A=Week:1]\n\xFF\n");
  EXPECT_THROW(rewrite_schedule_book(cfg, old_text, "x"), text::Utf8Error);
  EXPECT_EQ(read_bytes(cfg), "AutoOpen>[A]~[FORMAT-A=Week:1]\n\xFF\n");
}

TEST(ScheduleRewriters, AWriteFailureLeavesTheFileAsItWas) {
  TempDir dir;
  // write_bytes can still fill this path, while a rewriter's own write to it fails. The old text
  // and both replacements are valid, so the calls get as far as that write.
  const auto cfg = unwritable_config(dir.path());
  write_bytes(cfg, kFile);
  EXPECT_THROW(rewrite_schedule_book(cfg, "AutoOpen>[Other]~[FORMAT-B=2026-12-18 08:05]", "New"), std::system_error);
  EXPECT_THROW(
      rewrite_schedule_time(cfg, "AutoOpen>[Other]~[FORMAT-B=2026-12-18 08:05]", "AutoOpen>[x]~[FORMAT-A=Week:2]"),
      std::system_error);
  EXPECT_EQ(read_bytes(cfg), kFile);
}

}  // namespace
}  // namespace folio::background
