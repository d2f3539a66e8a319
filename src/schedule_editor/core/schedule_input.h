// What the schedule editor makes of its input and of the schedule texts,
// without a window: the two typed time formats, the rows of the schedule
// list with the schedules whose book is missing, and the shortened name of
// the chosen book.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folio::schedule_editor {

// The box that ends a conversion that cannot be used.
inline constexpr const char* kFormatError = "解析格式失敗。";

// An integer as the editor reads one part of a typed time: white space around
// it, one optional sign, Unicode decimal digits with single "_" between two
// digits. Nothing when the part is no integer (or does not fit 64 bits);
// `error` then says why, naming the part.
std::optional<std::int64_t> read_integer(std::string_view part, std::string* error = nullptr);

struct Conversion {
  bool status = false;
  std::string result;       // "FORMAT-A=..." or "FORMAT-B=..."
  std::string result_info;  // the display text
  // On failure, the text of the error box: kFormatError, or the not-an-integer
  // text "輸入框中只能輸入整數和冒號! 錯誤: ...".
  std::string error_box;
};

// "7:14:5" -> FORMAT-A=Week:7Hour:14Min:5, "每個星期7的 14點 5分". Exactly three
// parts split at ":"; a week day outside 1-7, an hour outside 0-23 or a
// minute outside 0-59 is a format error.
Conversion convert_week_format(std::string_view text);

// "2024:4:27:14:5" -> FORMAT-B=2024-04-27 14:05, "2024年 4月:27日:14點:5分".
// Exactly five parts; numbers that make no date and minute are a format error.
Conversion convert_normal_date_format(std::string_view text);

struct ScheduleRows {
  // One row per schedule text, in order; "*" before the row of a schedule
  // whose book is missing or whose time cannot be read.
  std::vector<std::string> rows;
  // Book name -> time text of the last of its schedules marked "*", at the
  // place of the first.
  std::vector<std::pair<std::string, std::string>> book_not_found;
};

ScheduleRows schedule_rows(const std::vector<std::string>& schedule_texts,
                           const std::function<bool(const std::string&)>& book_exists);

// The warning about schedules whose book is missing; empty when none is.
std::string missing_books_warning(const std::vector<std::pair<std::string, std::string>>& book_not_found);

// "目前已選擇:\n " and the name, cut to 8 characters and "..." when longer
// than 10 characters.
std::string selected_book_message(std::string_view book_name);

}  // namespace folio::schedule_editor
