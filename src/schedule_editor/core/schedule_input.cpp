/*
 * Turns typed times into schedule texts, and stored schedule texts into list rows. A conversion
 * splits its input at the colons, checks the number of parts, reads each with read_integer and
 * tests the ranges; the first failure ends it with status false and the box text set.
 * schedule_rows goes the other way, parsing stored texts for display and collecting the books that
 * book_exists denies, which missing_books_warning joins into one report. No state is kept between
 * calls.
 */
#include "schedule_editor/core/schedule_input.h"

#include <glib.h>

#include <limits>

#include "background/core/schedule_line.h"
#include "text/utf8.h"

namespace folio::schedule_editor {
namespace {

// Gives 0 to 9, or -1 for anything that is no decimal digit. ASCII is settled without GLib; other
// scripts go by their Unicode category, so a full-width 5 counts as 5 while a superscript 2 is
// refused.
int decimal_digit_value(char32_t cp) {
  if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
  if (cp < 0x80 || g_unichar_type(static_cast<gunichar>(cp)) != G_UNICODE_DECIMAL_NUMBER) return -1;
  return g_unichar_digit_value(static_cast<gunichar>(cp));
}

// Empty parts are kept, so "7::5" gives "7", "" and "5", and an empty text gives one empty part.
// The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_colons(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string_view::npos; start = colon + 1) {
    parts.push_back(text.substr(start, colon - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

Conversion failure(std::string box) {
  Conversion c;
  c.error_box = std::move(box);
  return c;
}

// Reads every part, or gives the not-an-integer box of the first bad one.
std::optional<std::vector<std::int64_t>> read_parts(const std::vector<std::string_view>& parts, Conversion& failed) {
  std::vector<std::int64_t> numbers;
  for (std::string_view part : parts) {
    std::string error;
    const std::optional<std::int64_t> n = read_integer(part, &error);
    if (!n) {
      failed = failure("輸入框中只能輸入整數和冒號! 錯誤: " + error);
      return std::nullopt;
    }
    numbers.push_back(*n);
  }
  return numbers;
}

std::string two_digits(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::optional<std::int64_t> read_integer(std::string_view part, std::string* error) {
  const std::string quoted = "'" + std::string(part) + "' is not an integer";
  auto fail = [&](const std::string& why) -> std::optional<std::int64_t> {
    if (error) *error = quoted + (why.empty() ? "" : " (" + why + ")");
    return std::nullopt;
  };
  // Checked before the text is stripped and walked by code point, both of which work on UTF-8.
  if (!text::is_valid_utf8(part)) return fail("");
  std::string_view s = text::strip(part);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return fail("");
  // Accumulated as a negative number, so the smallest value fits too.
  std::int64_t value = 0;
  // The two flags describe the character just read. An underscore needs a digit before it, so "_1"
  // and "1__2" fail inside the loop, and "1_" fails in the test after it.
  bool after_digit = false;
  bool after_underscore = false;
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t cp = text::next_code_point(s, pos);
    if (cp == '_') {
      if (!after_digit) return fail("");
      after_digit = false;
      after_underscore = true;
      continue;
    }
    const int digit = decimal_digit_value(cp);
    if (digit < 0) return fail("");
    // Tested before the multiplication, which would otherwise overflow. With value at
    // -922337203685477580, a digit 8 passes and gives exactly the minimum; a digit 9 moves the
    // limit to -922337203685477579 and is refused.
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return fail("too large");
    value = value * 10 - digit;
    after_digit = true;
    after_underscore = false;
  }
  if (!after_digit || after_underscore) return fail("");
  if (!negative) {
    // The minimum has no positive counterpart in 64 bits: 9223372036854775808 is refused, while
    // the same digits after a minus sign are accepted.
    if (value == std::numeric_limits<std::int64_t>::min()) return fail("too large");
    value = -value;
  }
  return value;
}

Conversion convert_week_format(std::string_view text) {
  const std::vector<std::string_view> parts = split_colons(text);
  // The count is checked before any part is read, so "a:b" gives the format error, not the
  // not-an-integer text.
  if (parts.size() != 3) return failure(kFormatError);
  Conversion failed;
  const auto n = read_parts(parts, failed);
  if (!n) return failed;
  const std::int64_t week = (*n)[0], hour = (*n)[1], minute = (*n)[2];
  // A schedule that can never fire is refused.
  if (week < 1 || week > 7 || hour < 0 || hour > 23 || minute < 0 || minute > 59) return failure(kFormatError);
  Conversion c;
  c.status = true;
  c.result = "FORMAT-A=Week:" + std::to_string(week) + "Hour:" + std::to_string(hour) + "Min:" + std::to_string(minute);
  c.result_info = "每個星期" + std::to_string(week) + "的 " + std::to_string(hour) + "點 " + std::to_string(minute) + "分";
  return c;
}

Conversion convert_normal_date_format(std::string_view text) {
  const std::vector<std::string_view> parts = split_colons(text);
  if (parts.size() != 5) return failure(kFormatError);
  Conversion failed;
  const auto n = read_parts(parts, failed);
  if (!n) return failed;
  const std::int64_t year = (*n)[0], month = (*n)[1], day = (*n)[2], hour = (*n)[3], minute = (*n)[4];
  // The ranges are tested first, so the casts to int lose nothing; whether year, month and day fit
  // together is left to is_real_date.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 ||
      !background::is_real_date(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day))) {
    return failure(kFormatError);
  }
  std::string year_text = std::to_string(year);
  // The year lies within 1 to 9999 here, so its text has at most four digits and the subtraction
  // cannot wrap: 987 becomes 0987.
  year_text.insert(0, 4 - year_text.size(), '0');
  Conversion c;
  c.status = true;
  c.result = "FORMAT-B=" + year_text + "-" + two_digits(month) + "-" + two_digits(day) + " " + two_digits(hour) + ":" +
             two_digits(minute);
  c.result_info = std::to_string(year) + "年 " + std::to_string(month) + "月:" + std::to_string(day) + "日:" +
                  std::to_string(hour) + "點:" + std::to_string(minute) + "分";
  return c;
}

ScheduleRows schedule_rows(const std::vector<std::string>& schedule_texts,
                           const std::function<bool(const std::string&)>& book_exists) {
  ScheduleRows out;
  out.rows.reserve(schedule_texts.size());
  // A linear search keeps the books in the order in which they were first missed; a later schedule
  // of the same book only replaces its time text.
  auto mark_missing = [&](const std::string& book, const std::string& time_text) {
    for (auto& [name, value] : out.book_not_found) {
      if (name == book) {
        value = time_text;
        return;
      }
    }
    out.book_not_found.emplace_back(book, time_text);
  };
  for (const std::string& text : schedule_texts) {
    const std::optional<background::ScheduleParts> parts = background::match_schedule(text);
    if (!parts) {
      // No schedule at all: listed as it stands, marked, so it can be deleted.
      std::string_view rest = text::strip(text);
      if (rest.starts_with("AutoOpen>")) rest.remove_prefix(std::string_view("AutoOpen>").size());
      out.rows.push_back("*" + std::string(rest));
      continue;
    }
    // Only an unreadable date is caught here; any other exception ends the whole listing.
    try {
      const background::ScheduleDisplay d = background::schedule_data_parser(text);
      if (book_exists(parts->book_name)) {
        out.rows.push_back(d.string_data);
      } else {
        out.rows.push_back("*" + d.string_data);
        mark_missing(parts->book_name, d.time_string_data);
      }
    } catch (const background::DateReadError&) {
      // A date that cannot be read is listed with the time as written.
      out.rows.push_back("*" + parts->book_name + " > " + parts->time_str);
    }
  }
  return out;
}

std::string missing_books_warning(const std::vector<std::pair<std::string, std::string>>& book_not_found) {
  std::string report;
  for (const auto& [book, time_text] : book_not_found) {
    report += "排程時間 \"" + time_text + "\" 指定的書籍 \"" + book + "\" 已不存在\n";
  }
  // An empty report gives an empty string, which callers take as no warning to show.
  if (report.empty()) return {};
  return "某些排程資料有誤:\n" + report +
         "\n請考慮是否要刪除以上排程，或是修改指定的書籍、時間。\n(資料異常的項目會在開頭加入\"*\"來區分正常和錯誤的排程資料)";
}

std::string selected_book_message(std::string_view book_name) {
  std::string name(book_name);
  // Names of 9 and 10 characters stay whole. One of 11 becomes 8 characters and three dots, so the
  // cut form is never longer than the name. The count is in code points, so no UTF-8 sequence is
  // split.
  if (text::code_point_count(book_name) > 10) name = std::string(text::first_code_points(book_name, 8)) + "...";
  return "目前已選擇:\n " + name;
}

}  // namespace folio::schedule_editor
