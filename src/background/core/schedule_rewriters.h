// The two rewriters of one schedule line of config.ini: a new time (the whole
// new line) or a new book for the schedule whose own text the caller holds.
//
// Each reads the file whole, keeps every line stripped in its place (blank and
// comment lines included), puts the new text in the place of the first line
// that is exactly the old schedule text (stripped, command written
// "AutoOpen"), and replaces the file atomically with CR LF line ends, also
// when no line was replaced. False, without touching the file, when the old
// text is no schedule. Read and write failures are thrown (std::system_error,
// text::Utf8Error) and leave the file as it was; a missing file is not made.
// So is a new line that would not read back as the schedule it is meant to
// be (config::UnreadableLine, config/line_check.h).
// `found_line`, when given, tells whether a line held the old schedule text
// (a caller that must not report an unchanged file as changed looks at it).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace folio::background {

bool rewrite_schedule_time(const std::filesystem::path& cfg_path, std::string_view schedule_data,
                           std::string_view new_schedule_data, bool* found_line = nullptr);

// The new line keeps the schedule's form letter and time part and names
// `new_book_name`; nothing is replaced when that is the schedule's own book
// (the line still counts as found).
bool rewrite_schedule_book(const std::filesystem::path& cfg_path, std::string_view old_schedule_data,
                           std::string_view new_book_name, bool* found_line = nullptr);

}  // namespace folio::background
