/*
 * Checks how typed schedule times become stored schedule texts and how stored texts become rows
 * for display. Typed input is split at colons, read as integers and checked against the clock or
 * the calendar, giving either a result with an info text or an error text. Stored entries are
 * turned into readable rows, with a star before those whose book is missing or whose time cannot
 * be read, and the missing books feed a warning.
 */
#include "schedule_editor/core/schedule_input.h"

#include <gtest/gtest.h>

#include <set>

namespace folio::schedule_editor {
namespace {

TEST(ReadInteger, TableOfParts) {
  // Spaces around the number, the ideographic one included, and full-width digits are accepted. An
  // underscore may stand only singly between digits. The largest 64-bit value is read, while
  // twenty nines overflow and give no value.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"7", 7},          {" 7 ", 7},        {"\u30007\u3000", 7},  {"+7", 7},   {"-1", -1},
      {"007", 7},        {"１４", 14},       {"1_000", 1000},       {"", {}},    {"  ", {}},
      {"x", {}},         {"1.5", {}},       {"+-1", {}},           {"1 2", {}}, {"1__0", {}},
      {"_1", {}},        {"1_", {}},        {"-", {}},             {"9223372036854775807", 9223372036854775807},
      {"99999999999999999999", {}},
  };
  for (const auto& [part, expected] : cases) {
    SCOPED_TRACE(part);
    std::string error;
    EXPECT_EQ(read_integer(part, &error), expected);
    if (!expected) {
      // The message quotes the part just as it was typed, spaces included.
      EXPECT_NE(error.find("'" + part + "'"), std::string::npos) << error;
    }
  }
}

struct ConversionCase {
  std::string typed;
  std::string result;    // empty: failure
  // The info text when the conversion succeeds, the error text when it fails.
  std::string info_or_box;
};

TEST(ConvertWeekFormat, TableOfInputs) {
  // The number of parts is checked before the parts are read: full-width colons do not separate,
  // so that input is one part and gets the format error, not the integer one. "7:14:" does have
  // three parts, and its empty last one fails as an integer.
  const std::vector<ConversionCase> cases = {
      {"7:14:5", "FORMAT-A=Week:7Hour:14Min:5", "每個星期7的 14點 5分"},
      {"07:09:05", "FORMAT-A=Week:7Hour:9Min:5", "每個星期7的 9點 5分"},
      {" 7 : 14 : 5 ", "FORMAT-A=Week:7Hour:14Min:5", "每個星期7的 14點 5分"},
      {"+7:14:5", "FORMAT-A=Week:7Hour:14Min:5", "每個星期7的 14點 5分"},
      {"1:0:0", "FORMAT-A=Week:1Hour:0Min:0", "每個星期1的 0點 0分"},
      {"7:14", "", kFormatError},
      {"7:14:5:0", "", kFormatError},
      {"7：14：5", "", kFormatError},
      {"請輸入格式A...", "", kFormatError},
      {"   ", "", kFormatError},
      // Clock ranges: a schedule that could never fire is refused. Each
      // bound is met by a value on it and one just past it.
      {"9:99:99", "", kFormatError},
      {"0:12:0", "", kFormatError},
      {"-1:0:0", "", kFormatError},
      {"1:12:0", "FORMAT-A=Week:1Hour:12Min:0", "每個星期1的 12點 0分"},
      {"7:12:0", "FORMAT-A=Week:7Hour:12Min:0", "每個星期7的 12點 0分"},
      {"8:12:0", "", kFormatError},
      {"3:-1:0", "", kFormatError},
      {"3:23:0", "FORMAT-A=Week:3Hour:23Min:0", "每個星期3的 23點 0分"},
      {"1:24:0", "", kFormatError},
      {"3:0:-1", "", kFormatError},
      {"3:0:59", "FORMAT-A=Week:3Hour:0Min:59", "每個星期3的 0點 59分"},
      {"1:0:60", "", kFormatError},
      {"7:14:", "", "輸入框中只能輸入整數和冒號! 錯誤: '' is not an integer"},
      {"7:x:5", "", "輸入框中只能輸入整數和冒號! 錯誤: 'x' is not an integer"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.typed);
    const Conversion got = convert_week_format(c.typed);
    EXPECT_EQ(got.status, !c.result.empty());
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.status ? got.result_info : got.error_box, c.info_or_box);
  }
}

TEST(ConvertNormalDateFormat, TableOfInputs) {
  // The stored text pads the year to four digits and the other fields to two, while the info text
  // shows plain numbers. 99999999999 reads as an integer but is no usable year, so it ends with
  // the format error. 2023 has no 29 February; 2024 has.
  const std::vector<ConversionCase> cases = {
      {"2024:4:27:14:5", "FORMAT-B=2024-04-27 14:05", "2024年 4月:27日:14點:5分"},
      {"2000:1:1:0:0", "FORMAT-B=2000-01-01 00:00", "2000年 1月:1日:0點:0分"},
      {"2024:2:29:10:0", "FORMAT-B=2024-02-29 10:00", "2024年 2月:29日:10點:0分"},
      {"999:12:31:23:59", "FORMAT-B=0999-12-31 23:59", "999年 12月:31日:23點:59分"},
      // Impossible dates end with the format error, not with an escaped error.
      {"2023:2:29:10:0", "", kFormatError},
      {"2024:13:1:0:0", "", kFormatError},
      {"2024:1:1:24:0", "", kFormatError},
      {"2024:1:1:-1:0", "", kFormatError},
      {"2024:1:1:0:60", "", kFormatError},
      {"2024:1:1:0:-1", "", kFormatError},
      {"2024:1:1:23:0", "FORMAT-B=2024-01-01 23:00", "2024年 1月:1日:23點:0分"},
      {"2024:1:1:0:59", "FORMAT-B=2024-01-01 00:59", "2024年 1月:1日:0點:59分"},
      {"0:1:1:0:0", "", kFormatError},
      {"99999999999:1:1:0:0", "", kFormatError},
      {"2024:4:27:14", "", kFormatError},
      {"2024:4:x:14:5", "", "輸入框中只能輸入整數和冒號! 錯誤: 'x' is not an integer"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.typed);
    const Conversion got = convert_normal_date_format(c.typed);
    EXPECT_EQ(got.status, !c.result.empty());
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.status ? got.result_info : got.error_box, c.info_or_box);
  }
}

TEST(ScheduleRows, MarksMissingBooksAndUnreadableDates) {
  // Names are compared exactly, so "s本" in the entries below does not match "S本".
  const std::set<std::string> books = {"S本", "Other"};
  const ScheduleRows got = schedule_rows(
      {"AutoOpen>[S本]~[FORMAT-A=Week:7Hour:14Min:5]", "AutoOpen>[Gone]~[FORMAT-A=Week:1Hour:2Min:3]",
       "AutoOpen>[S本]~[FORMAT-B=2024-04-27 14:05]", "AutoOpen>[s本]~[FORMAT-A=]",
       "AutoOpen>[Gone]~[FORMAT-B=2025-01-02 03:04]", "AutoOpen>[Other]~[FORMAT-B=2025-02-29 10:00]",
       "AutoOpen>[Other]~[FORMAT-C=1]"},
      [&](const std::string& name) { return books.contains(name); });
  // Rows keep the order of the entries. An empty FORMAT-A reads as zeros. The date 2025-02-29 does
  // not exist, so its text is shown unchanged with a star although the book "Other" is there. An
  // unknown format shows everything after "AutoOpen>".
  EXPECT_EQ(got.rows, (std::vector<std::string>{"S本 > 每個星期7:14點:5分", "*Gone > 每個星期1:2點:3分",
                                                "S本 > 2024年:4月:27日:14時:5分", "*s本 > 每個星期0:0點:0分",
                                                "*Gone > 2025年:1月:2日:3時:4分", "*Other > 2025-02-29 10:00",
                                                "*[Other]~[FORMAT-C=1]"}));
  // Each missing book is listed once. "Gone" occurs twice and keeps the place of its first entry
  // but the time of its last, the date in 2025 rather than the weekly time.
  EXPECT_EQ(got.book_not_found, (std::vector<std::pair<std::string, std::string>>{
                                    {"Gone", "2025年:1月:2日:3時:4分"}, {"s本", "每個星期0:0點:0分"}}));
  EXPECT_EQ(missing_books_warning(got.book_not_found),
            "某些排程資料有誤:\n"
            "排程時間 \"2025年:1月:2日:3時:4分\" 指定的書籍 \"Gone\" 已不存在\n"
            "排程時間 \"每個星期0:0點:0分\" 指定的書籍 \"s本\" 已不存在\n"
            "\n請考慮是否要刪除以上排程，或是修改指定的書籍、時間。\n(資料異常的項目會在開頭加入\"*\"來區分正常和錯誤的排程資料)");
  // With no missing books the text is empty, without the heading or the closing advice.
  EXPECT_EQ(missing_books_warning({}), "");
}

TEST(SelectedBookMessage, ShortensNamesLongerThanTenCharacters) {
  EXPECT_EQ(selected_book_message("一二三四五六七八九十"), "目前已選擇:\n 一二三四五六七八九十");
  // Eleven characters are cut to the first eight plus "...", while the ten above stay whole. The
  // count is in characters, not bytes: those ten take 30 bytes in UTF-8.
  EXPECT_EQ(selected_book_message("一二三四五六七八九十壹"), "目前已選擇:\n 一二三四五六七八...");
  EXPECT_EQ(selected_book_message("S本"), "目前已選擇:\n S本");
}

}  // namespace
}  // namespace folio::schedule_editor
