// Schedule lines of config.ini: "AutoOpen>[book]~[FORMAT-A=Week:7Hour:14Min:5]"
// (weekly) or "AutoOpen>[book]~[FORMAT-B=2025-03-09 08:05]" (one-time).
//
// Every reader splits a line with match_schedule, reads a weekly time part with
// read_weekly and a one-time part with read_one_time. Nothing here touches a
// window or a file.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace folio::background {

// The three parts of a schedule text.
struct ScheduleParts {
  std::string book_name;  // may be empty
  char form = 'A';        // 'A' weekly, 'B' one-time
  std::string time_str;   // from after "=" to the last "]" of the text
};

// Strips `text` of white space at both ends and matches it from its start
// against "AutoOpen>[" book "]~[FORMAT-" A|B "=" time "]": the book name is
// the shortest that is followed by the separator, a form letter, "=" and a
// later "]"; the time part runs to the last "]". What follows that "]" is
// ignored. Case-sensitive. Nothing when the text is no schedule.
std::optional<ScheduleParts> match_schedule(std::string_view text);

// One value of a weekly time part: any run of decimal digits reads. `value` is
// -1 when the number is too large for the clock's fields to ever equal it;
// `text` is the number in decimal without leading zeros, however long.
struct WeeklyValue {
  std::int64_t value = 0;
  std::string text = "0";
  friend bool operator==(const WeeklyValue&, const WeeklyValue&) = default;
};

struct WeeklyTime {
  WeeklyValue week;  // ISO week day, 1 Monday to 7 Sunday
  WeeklyValue hour;
  WeeklyValue minute;
};

// Finds, left to right, every "Week:", "Hour:" or "Min:" directly followed by
// one or more Unicode decimal digits; a later key replaces an earlier one, a
// missing key reads 0. Never fails.
WeeklyTime read_weekly(std::string_view time_str);

// A date and minute, second 0.
struct LocalMinute {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  friend bool operator==(const LocalMinute&, const LocalMinute&) = default;
};

// Raised when a one-time time part does not read as a date.
class DateReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads "%Y-%m-%d %H:%M": four-digit year, month and day of one or two digits
// (the day also as a blank and one digit), one or more white-space characters,
// hour and minute of one or two digits, nothing before or after; the date must
// exist. Throws DateReadError otherwise.
LocalMinute read_one_time(std::string_view time_str);

// True for a year, month and day that name a day of the calendar (years 1 to
// 9999, leap years by the Gregorian rule).
bool is_real_date(int year, int month, int day);

// The two display texts of a schedule: the list row "Notes > 每個星期7:14點:5分"
// and the time alone "每個星期7:14點:5分".
struct ScheduleDisplay {
  bool status_code = false;
  std::optional<std::string> book_name;
  std::string string_data;
  std::string time_string_data;
};

// No schedule: status_code false and no book name. A one-time part that does
// not read throws DateReadError.
ScheduleDisplay schedule_data_parser(std::string_view schedule_data);

// The line that writers write: "AutoOpen>[" book "]~[FORMAT-" form "=" time "]".
std::string schedule_line(std::string_view book_name, char form, std::string_view time_str);

}  // namespace folio::background
