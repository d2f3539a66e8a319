/*
 * Takes apart schedule lines such as "AutoOpen>[Dune]~[FORMAT-A=Week:3Hour:8Min:30]" and builds
 * them again. match_schedule splits a line into book name, form letter and time text;
 * schedule_data_parser passes the time to read_weekly for form A or read_one_time for form B and
 * joins the results into display text. The weekly reader skips what it does not recognise, whereas
 * the one-time reader throws DateReadError on the first mismatch, and schedule_data_parser lets
 * that through. No state is kept between calls.
 */
#include "background/core/schedule_line.h"

#include <glib.h>

#include "text/utf8.h"

namespace folio::background {
namespace {

constexpr std::string_view kPrefix = "AutoOpen>[";
constexpr std::string_view kSeparator = "]~[FORMAT-";

// The value of a Unicode decimal digit (full-width digits and the like
// included), or -1.
int decimal_digit_value(char32_t cp) {
  if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
  if (cp < 0x80) return -1;
  if (g_unichar_type(static_cast<gunichar>(cp)) != G_UNICODE_DECIMAL_NUMBER) return -1;
  return g_unichar_digit_value(static_cast<gunichar>(cp));
}

// Reads the run of decimal digits that starts at `pos` and moves pos past it.
// Nothing when no digit stands there.
std::optional<WeeklyValue> read_digit_run(std::string_view text, std::size_t& pos) {
  std::string digits;
  std::size_t at = pos;
  while (at < text.size()) {
    std::size_t next = at;
    const int digit = decimal_digit_value(text::next_code_point(text, next));
    // The position after this code point is not taken over, so the caller resumes at the first
    // character that is not a digit.
    if (digit < 0) break;
    digits.push_back(static_cast<char>('0' + digit));
    at = next;
  }
  if (at == pos) return std::nullopt;
  pos = at;
  // Leading zeros do not count.
  const std::size_t first = digits.find_first_not_of('0');
  WeeklyValue value;
  // A run of zeros alone, such as "00", returns the value as constructed, with no digits stored.
  if (first == std::string::npos) return value;
  value.text = digits.substr(first);
  // Eighteen digits fit in 64 bits; anything longer can never be a clock field.
  if (value.text.size() <= 18) {
    value.value = 0;
    // "007" has become "7" by now and gives 7.
    for (char c : value.text) value.value = value.value * 10 + (c - '0');
  } else {
    // Only the number is given up; the text keeps its digits for display.
    value.value = -1;
  }
  return value;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Up to `most` ASCII digits from `pos`; false when there is none.
bool read_ascii_number(std::string_view s, std::size_t& pos, std::size_t most, int& out) {
  std::size_t count = 0;
  out = 0;
  // Stopping at `most` leaves further digits unread: with a limit of 2, "123" gives 12 and leaves
  // "3" for the caller's next check to reject. The limit also keeps the sum from overflowing.
  while (pos < s.size() && count < most && is_ascii_digit(s[pos])) {
    out = out * 10 + (s[pos] - '0');
    ++pos;
    ++count;
  }
  return count > 0;
}

// Does not return, so the code after each failed check in read_one_time may rely on the check
// having passed.
[[noreturn]] void no_match(std::string_view time_str) {
  throw DateReadError("time data '" + std::string(time_str) + "' does not match format '%Y-%m-%d %H:%M'");
}

}  // namespace

std::optional<ScheduleParts> match_schedule(std::string_view text) {
  text = text::strip(text);
  // No part of a match crosses a line feed.
  if (const std::size_t lf = text.find('\n'); lf != std::string_view::npos) text = text.substr(0, lf);
  if (!text.starts_with(kPrefix)) return std::nullopt;
  // The last bracket ends the time, so the time text may itself hold "]" and anything after that
  // bracket is ignored.
  const std::size_t last_bracket = text.rfind(']');
  if (last_bracket == std::string_view::npos) return std::nullopt;
  for (std::size_t at = text.find(kSeparator, kPrefix.size()); at != std::string_view::npos;
       at = text.find(kSeparator, at + 1)) {
    const std::size_t letter = at + kSeparator.size();
    if (letter + 1 >= text.size()) break;
    const char form = text[letter];
    // A separator without a valid form belongs to the book name.
    // "AutoOpen>[a]~[FORMAT-C=x]~[FORMAT-A=Hour:8]" gives the name "a]~[FORMAT-C=x", form A and
    // the time "Hour:8".
    if ((form != 'A' && form != 'B') || text[letter + 1] != '=') continue;
    const std::size_t time_begin = letter + 2;
    if (last_bracket < time_begin) break;  // no "]" after this "=", nor after any later one
    return ScheduleParts{std::string(text.substr(kPrefix.size(), at - kPrefix.size())), form,
                         std::string(text.substr(time_begin, last_bracket - time_begin))};
  }
  return std::nullopt;
}

// Keys may come in any order with other text between them, and a repeated key replaces the earlier
// value. A key with no digits after it leaves its field alone. Ranges are not checked here, so
// "Hour:99" is returned as 99.
WeeklyTime read_weekly(std::string_view time_str) {
  WeeklyTime time;
  std::size_t pos = 0;
  while (pos < time_str.size()) {
    WeeklyValue* field = nullptr;
    std::size_t key_length = 0;
    const std::string_view rest = time_str.substr(pos);
    if (rest.starts_with("Week:")) {
      field = &time.week;
      key_length = 5;
    } else if (rest.starts_with("Hour:")) {
      field = &time.hour;
      key_length = 5;
    } else if (rest.starts_with("Min:")) {
      field = &time.minute;
      key_length = 4;
    }
    if (field != nullptr) {
      std::size_t digits_at = pos + key_length;
      if (std::optional<WeeklyValue> value = read_digit_run(time_str, digits_at)) {
        *field = std::move(*value);
        pos = digits_at;
        continue;
      }
    }
    // Moving by one byte may land inside a multi-byte character, but the keys are ASCII and cannot
    // match there.
    ++pos;
  }
  return time;
}

bool is_real_date(int year, int month, int day) {
  // The month must be checked before it indexes kDays below.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap only when divisible by 400: 2000 has a 29 February, 1900 does not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= last;
}

// Leading zeros are optional except in the year, so "2024-2-5 8:5" is accepted. Each field is
// checked as it is read, but "2024-02-30 08:05" passes those checks and fails only at the calendar
// test at the end.
LocalMinute read_one_time(std::string_view s) {
  LocalMinute t;
  std::size_t pos = 0;
  // Year: exactly four digits, then "-".
  for (int i = 0; i < 4; ++i) {
    if (pos >= s.size() || !is_ascii_digit(s[pos])) no_match(s);
    t.year = t.year * 10 + (s[pos++] - '0');
  }
  if (pos >= s.size() || s[pos++] != '-') no_match(s);
  if (!read_ascii_number(s, pos, 2, t.month) || t.month < 1 || t.month > 12) no_match(s);
  if (pos >= s.size() || s[pos++] != '-') no_match(s);
  if (pos < s.size() && s[pos] == ' ') {
    // A blank and a single digit.
    ++pos;
    if (pos >= s.size() || s[pos] < '1' || s[pos] > '9') no_match(s);
    t.day = s[pos++] - '0';
  } else if (!read_ascii_number(s, pos, 2, t.day) || t.day < 1 || t.day > 31) {
    no_match(s);
  }
  // One or more white-space characters.
  const std::size_t blanks_at = pos;
  while (pos < s.size()) {
    std::size_t next = pos;
    if (!text::is_white_space(text::next_code_point(s, next))) break;
    pos = next;
  }
  if (pos == blanks_at) no_match(s);
  if (!read_ascii_number(s, pos, 2, t.hour) || t.hour > 23) no_match(s);
  if (pos >= s.size() || s[pos++] != ':') no_match(s);
  if (!read_ascii_number(s, pos, 2, t.minute) || t.minute > 59) no_match(s);
  // Nothing may follow the minute, so a time with seconds such as "08:05:30" is refused.
  if (pos != s.size()) no_match(s);
  if (t.year < 1) throw DateReadError("year 0 is out of range");
  if (!is_real_date(t.year, t.month, t.day)) throw DateReadError("day is out of range for month");
  return t;
}

ScheduleDisplay schedule_data_parser(std::string_view schedule_data) {
  std::optional<ScheduleParts> parts = match_schedule(schedule_data);
  if (!parts) return {};
  std::string time_text;
  if (parts->form == 'A') {
    const WeeklyTime w = read_weekly(parts->time_str);
    // Shows the digits without leading zeros: "Week:3Hour:08Min:30" becomes "每個星期3:8點:30分".
    time_text = "每個星期" + w.week.text + ":" + w.hour.text + "點:" + w.minute.text + "分";
  } else {
    const LocalMinute d = read_one_time(parts->time_str);
    time_text = std::to_string(d.year) + "年:" + std::to_string(d.month) + "月:" + std::to_string(d.day) +
                "日:" + std::to_string(d.hour) + "時:" + std::to_string(d.minute) + "分";
  }
  ScheduleDisplay display;
  display.status_code = true;
  // Built before the two moves below, which empty the strings it copies from.
  display.string_data = parts->book_name + " > " + time_text;
  display.time_string_data = std::move(time_text);
  display.book_name = std::move(parts->book_name);
  return display;
}

// The inverse of match_schedule, with every part inserted unchanged. Reading the line back gives
// the same parts only if the name holds no "]~[FORMAT-A=" or "]~[FORMAT-B=" and no part holds a
// line feed.
std::string schedule_line(std::string_view book_name, char form, std::string_view time_str) {
  std::string line = "AutoOpen>[";
  line += book_name;
  line += "]~[FORMAT-";
  line += form;
  line += '=';
  line += time_str;
  line += ']';
  return line;
}

}  // namespace folio::background
