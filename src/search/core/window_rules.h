// The search window's rules that need no window: the path label, the
// network-path check, and the book names that saving the found list makes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folio::search {

// "目前路徑:\n" and the path; a path longer than 30 characters shows its
// first 27 followed by "...".
std::string path_label_text(std::string_view path);

// The drive part of a path as a Windows path split gives it: "C:" for a
// drive letter, "//server/share" (or with back slashes) for a network path,
// empty for a path with neither.
std::string_view drive_part(std::string_view path);

// A folder the search refuses: its drive part is not empty and does not end
// with ":".
bool is_network_path(std::string_view path);

// The book name of a found file: its last path component (after the last
// "/" or "\") without its last extension; a "." in the run of dots that
// begins the component removes nothing.
std::string book_name_of(std::string_view path);

// The names of one save, in row order: a name met again becomes "name (1)",
// "name (2)", ... (the first free one).
std::vector<std::pair<std::string, std::string>> name_table(const std::vector<std::string>& rows);

// The found list's row count from which saving asks first.
inline constexpr std::size_t kSaveQuestionThreshold = 128;

}  // namespace folio::search
