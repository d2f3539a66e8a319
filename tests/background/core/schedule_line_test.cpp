/*
 * Pins down how an AutoOpen schedule line is taken apart, shown and written back. match_schedule
 * splits a line into book, form letter and time part; read_weekly then reads the time part of form
 * A, and read_one_time that of form B. schedule_data_parser goes from the line to the display
 * texts, so its tests rest on the rules of the earlier tables. A text that is no schedule gives an
 * empty or false result, while a form B line with an unreadable date throws DateReadError.
 */
#include "background/core/schedule_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folio::background {
namespace {

// Where matches is false the last three fields are fillers: the loop leaves the row before
// comparing them.
struct MatchCase {
  std::string text;
  bool matches;
  std::string book;
  char form;
  std::string time;
};

// Blanks around the line are dropped, the ideographic space U+3000 included, but prefix and
// separator must match in case and spacing. The time part is passed on unread: a full-width digit
// stays as it is, and an empty time part still matches.
TEST(MatchSchedule, TableOfTexts) {
  const std::vector<MatchCase> cases = {
      {"AutoOpen>[Notes]~[FORMAT-A=Week:7Hour:14Min:5]", true, "Notes", 'A', "Week:7Hour:14Min:5"},
      {"AutoOpen>[Notes]~[FORMAT-B=2025-03-09 08:05]", true, "Notes", 'B', "2025-03-09 08:05"},
      {"  \t AutoOpen>[Notes]~[FORMAT-A=Week:1]\u3000 ", true, "Notes", 'A', "Week:1"},
      {"AutoOpen>[]~[FORMAT-A=Hour:7]", true, "", 'A', "Hour:7"},
      // Text after the last "]" is ignored; a "]" inside the time part runs it to the last one.
      {"AutoOpen>[N]~[FORMAT-A=Week:1] tail", true, "N", 'A', "Week:1"},
      {"AutoOpen>[N]~[FORMAT-A=Week:1]Hour:2]x", true, "N", 'A', "Week:1]Hour:2"},
      // The shortest book name wins; the rest joins the time part.
      {"AutoOpen>[a]~[FORMAT-A=x]~[FORMAT-B=y]", true, "a", 'A', "x]~[FORMAT-B=y"},
      // A separator with another letter is part of the book name.
      {"AutoOpen>[a]~[FORMAT-C=x]~[FORMAT-B=y]", true, "a]~[FORMAT-C=x", 'B', "y"},
      // A separator with no "]" after its "=" does not count.
      {"AutoOpen>[a]]~[FORMAT-A=]", true, "a]", 'A', ""},
      {"AutoOpen>[書 名]~[FORMAT-A=Week:１]", true, "書 名", 'A', "Week:１"},
      {"", false, "", 'A', ""},
      {"AutoOpen>[Book]", false, "", 'A', ""},
      {"AutoOpen> [N]~[FORMAT-A=Week:1]", false, "", 'A', ""},
      {"autoopen>[N]~[FORMAT-A=Week:1]", false, "", 'A', ""},
      {"AutoOpen>[N]~[format-A=Week:1]", false, "", 'A', ""},
      {"AutoOpen>[N]~[FORMAT-a=Week:1]", false, "", 'A', ""},
      {"AutoOpen>[N]~[FORMAT-C=Week:1]", false, "", 'A', ""},
      {"AutoOpen>[N]~[FORMAT-A=Week:1", false, "", 'A', ""},
      {"xAutoOpen>[N]~[FORMAT-A=Week:1]", false, "", 'A', ""},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parts = match_schedule(c.text);
    ASSERT_EQ(parts.has_value(), c.matches);
    if (!parts) continue;
    EXPECT_EQ(parts->book_name, c.book);
    EXPECT_EQ(parts->form, c.form);
    EXPECT_EQ(parts->time_str, c.time);
  }
}

// The expected numbers are texts because a value may have more digits than an integer type can
// hold.
struct WeeklyCase {
  std::string time_str;
  std::string week, hour, minute;
};

// Each label is looked for on its own, so order and text in between do not matter, and a missing
// one reads as 0. Digits must follow the colon directly: "Week: 7" counts as missing. When a label
// comes twice with digits the last one wins, so "Week:1Week:3" gives 3.
TEST(ReadWeekly, TableOfTimeParts) {
  const std::vector<WeeklyCase> cases = {
      {"Week:7Hour:14Min:5", "7", "14", "5"},
      {"Min:5Hour:14Week:7", "7", "14", "5"},
      {"Week:1Week:3", "3", "0", "0"},
      {"Hour:7", "0", "7", "0"},
      {"Min:05", "0", "0", "5"},
      {"Week:0007Hour:00Min:000", "7", "0", "0"},
      {"Week: 7Hour:-1min:5", "0", "0", "0"},
      {"Week:７Hour:１４Min:０５", "7", "14", "5"},  // full-width digits
      {"Week:٣Hour:१२", "3", "12", "0"},               // Arabic-Indic and Devanagari digits
      {"junk Week:2, then Hour:3 and Min:4!", "2", "3", "4"},
      {"Week:Week:5", "5", "0", "0"},
      {"Week:1]Hour:2", "1", "2", "0"},
      {"", "0", "0", "0"},
      {"Week:1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890", "0", "0"},
  };
  for (const WeeklyCase& c : cases) {
    SCOPED_TRACE(c.time_str);
    const WeeklyTime t = read_weekly(c.time_str);
    EXPECT_EQ(t.week.text, c.week);
    EXPECT_EQ(t.hour.text, c.hour);
    EXPECT_EQ(t.minute.text, c.minute);
  }
}

TEST(ReadWeekly, NumbersTooLargeForAClockFieldNeverEqualOne) {
  EXPECT_EQ(read_weekly("Week:999999999999999999").week.value, 999999999999999999);
  // This number would fit in 64 bits, but 19 significant digits are already too many. The result
  // is -1, which no clock field can equal.
  EXPECT_EQ(read_weekly("Week:1000000000000000000").week.value, -1);
  // Leading zeros do not count towards the digit limit; just one digit here is significant.
  EXPECT_EQ(read_weekly("Min:0000000000000000000000000000000000000007").minute.value, 7);
  EXPECT_EQ(read_weekly("Hour:4294967319").hour.value, 4294967319);  // not 23 after a 32-bit wrap
}

struct DateCase {
  std::string text;
  bool reads;
  LocalMinute date;
};

// The year takes exactly four ASCII digits, and the whole text must be used up, so seconds or an
// outer blank are refused. One blank may stand in for the first digit of the day: "- 9" reads as
// 9, while "- 12" fails. Days are checked against the month by the Gregorian leap rule: 2000 has a
// February 29, 1900 has none.
TEST(ReadOneTime, TableOfDates) {
  const std::vector<DateCase> cases = {
      {"2025-03-09 08:05", true, {2025, 3, 9, 8, 5}},
      {"2025-3-9 8:5", true, {2025, 3, 9, 8, 5}},
      {"2025-03-09  08:05", true, {2025, 3, 9, 8, 5}},
      {"2025-03-09\t08:05", true, {2025, 3, 9, 8, 5}},
      {"2025-03- 9 08:05", true, {2025, 3, 9, 8, 5}},
      {"2024-02-29 10:00", true, {2024, 2, 29, 10, 0}},
      {"2000-02-29 23:59", true, {2000, 2, 29, 23, 59}},
      {"0001-01-01 00:00", true, {1, 1, 1, 0, 0}},
      {"9999-12-31 0:0", true, {9999, 12, 31, 0, 0}},
      {"2025-02-29 10:00", false, {}},
      {"1900-02-29 10:00", false, {}},
      {"2025-04-31 10:00", false, {}},
      {"0000-01-01 10:00", false, {}},
      {"2025-03-09 24:00", false, {}},
      {"2025-03-09 08:60", false, {}},
      {"2025-03-09 08:05:00", false, {}},
      {"2025-13-09 08:05", false, {}},
      {"2025-00-09 08:05", false, {}},
      {"2025-03-00 08:05", false, {}},
      {"2025-03-32 08:05", false, {}},
      {"2025-03- 12 08:05", false, {}},
      {"2025-03-  9 08:05", false, {}},
      {"2025-03-0908:05", false, {}},
      {"25-03-09 08:05", false, {}},
      {"02025-03-09 08:05", false, {}},
      {" 2025-03-09 08:05", false, {}},
      {"2025-03-09 08:05 ", false, {}},
      {"2025-003-09 08:05", false, {}},
      {"2025/03/09 08:05", false, {}},
      {"２０２５-03-09 08:05", false, {}},
      {"2025-03-09 08:05]", false, {}},
      {"", false, {}},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.reads) {
      EXPECT_EQ(read_one_time(c.text), c.date);
    } else {
      EXPECT_THROW(read_one_time(c.text), DateReadError);
    }
  }
}

struct DisplayCase {
  std::string text;
  std::string row;
  std::string time;
};

// Both forms show numbers without leading zeros: "Min:05" gives 5分 and year 0987 gives 987年. A
// weekly number is shown from its digits, so one far too large for a clock still appears in full.
TEST(ScheduleDataParser, DisplayTexts) {
  const std::vector<DisplayCase> cases = {
      {"AutoOpen>[Notes]~[FORMAT-A=Week:7Hour:14Min:5]", "Notes > 每個星期7:14點:5分", "每個星期7:14點:5分"},
      {"AutoOpen>[Notes]~[FORMAT-A=Min:05Hour:14Week:7]", "Notes > 每個星期7:14點:5分", "每個星期7:14點:5分"},
      {"AutoOpen>[Notes]~[FORMAT-A=Hour:7]", "Notes > 每個星期0:7點:0分", "每個星期0:7點:0分"},
      {"AutoOpen>[Notes]~[FORMAT-A=Week:７Hour:１４Min:５]", "Notes > 每個星期7:14點:5分", "每個星期7:14點:5分"},
      {"AutoOpen>[]~[FORMAT-A=Week:1Hour:2Min:3] after", " > 每個星期1:2點:3分", "每個星期1:2點:3分"},
      {"AutoOpen>[N]~[FORMAT-A=Week:0000000000000000000000000000000000000000123456789012345678901234567890]",
       "N > 每個星期123456789012345678901234567890:0點:0分", "每個星期123456789012345678901234567890:0點:0分"},
      {"AutoOpen>[Notes]~[FORMAT-B=2025-03-09 08:05]", "Notes > 2025年:3月:9日:8時:5分", "2025年:3月:9日:8時:5分"},
      {"AutoOpen>[Notes]~[FORMAT-B=2025-3-9 8:5]", "Notes > 2025年:3月:9日:8時:5分", "2025年:3月:9日:8時:5分"},
      {"AutoOpen>[Notes]~[FORMAT-B=0987-12-31 23:59]", "Notes > 987年:12月:31日:23時:59分", "987年:12月:31日:23時:59分"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ScheduleDisplay d = schedule_data_parser(c.text);
    ASSERT_TRUE(d.status_code);
    EXPECT_EQ(d.string_data, c.row);
    EXPECT_EQ(d.time_string_data, c.time);
  }
  EXPECT_EQ(schedule_data_parser("AutoOpen>[Notes]~[FORMAT-A=Week:1]").book_name, "Notes");
}

TEST(ScheduleDataParser, NoScheduleGivesFalseAndNoBook) {
  for (const char* text : {"", "AutoOpen>[Book]", "AutoOpen>[N]~[format-A=Week:1]", "Add>[N]~[x]"}) {
    SCOPED_TRACE(text);
    const ScheduleDisplay d = schedule_data_parser(text);
    EXPECT_FALSE(d.status_code);
    EXPECT_FALSE(d.book_name.has_value());
  }
}

TEST(ScheduleDataParser, UnreadableDateReachesTheCaller) {
  // These fit the line form, so it is the date that fails. In the second text the time part runs
  // to the last "]", which gives "2025-03-09 08:05]x" with text left over.
  for (const char* text : {"AutoOpen>[N]~[FORMAT-B=2025-02-29 10:00]", "AutoOpen>[N]~[FORMAT-B=2025-03-09 08:05]x]",
                           "AutoOpen>[N]~[FORMAT-B=tomorrow]"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(schedule_data_parser(text), DateReadError);
  }
}

// The inverse of match_schedule: both lines split back into the parts passed here. An empty book
// keeps its brackets.
TEST(ScheduleLine, WritesTheLineForm) {
  EXPECT_EQ(schedule_line("Notes", 'A', "Week:7Hour:14Min:5"), "AutoOpen>[Notes]~[FORMAT-A=Week:7Hour:14Min:5]");
  EXPECT_EQ(schedule_line("", 'B', "2025-03-09 08:05"), "AutoOpen>[]~[FORMAT-B=2025-03-09 08:05]");
}

}  // namespace
}  // namespace folio::background
