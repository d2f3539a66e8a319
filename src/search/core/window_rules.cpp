#include "search/core/window_rules.h"

#include <unordered_map>
#include <unordered_set>

#include "text/utf8.h"

namespace folio::search {

std::string path_label_text(std::string_view path) {
  std::string shown;
  if (text::code_point_count(path) > 30) {
    shown = std::string(text::first_code_points(path, 27)) + "...";
  } else {
    shown = std::string(path);
  }
  return "目前路徑:\n" + shown;
}

std::string_view drive_part(std::string_view path) {
  auto sep = [&](std::size_t i) { return i < path.size() && (path[i] == '/' || path[i] == '\\'); };
  auto find_sep = [&](std::size_t from) -> std::size_t {
    for (std::size_t i = from; i < path.size(); ++i)
      if (sep(i)) return i;
    return std::string_view::npos;
  };
  if (path.size() >= 2 && sep(0) && sep(1) && !sep(2)) {
    const std::size_t index = find_sep(2);
    if (index == std::string_view::npos) return {};
    std::size_t index2 = find_sep(index + 1);
    if (index2 == index + 1) return {};
    if (index2 == std::string_view::npos) index2 = path.size();
    return path.substr(0, index2);
  }
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return {};
}

bool is_network_path(std::string_view path) {
  const std::string_view drive = drive_part(path);
  return !drive.empty() && drive.back() != ':';
}

std::string book_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name);
  const std::size_t leading = name.find_first_not_of('.');
  if (leading == std::string_view::npos || dot < leading) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::vector<std::pair<std::string, std::string>> name_table(const std::vector<std::string>& rows) {
  std::vector<std::pair<std::string, std::string>> table;
  table.reserve(rows.size());
  std::unordered_set<std::string> taken;
  // The counter each base name got to: every candidate below it is taken
  // (names never leave the table), so the search for a free one goes on
  // from there instead of from 1, and a thousand rows of one name cost a
  // thousand tries rather than half a million.
  std::unordered_map<std::string, long> last_counter;
  for (const std::string& row : rows) {
    std::string name = book_name_of(row);
    if (taken.contains(name)) {
      const std::string base = name;
      long& n = last_counter[base];
      do {
        name = base + " (" + std::to_string(++n) + ")";
      } while (taken.contains(name));
    }
    taken.insert(name);
    table.emplace_back(std::move(name), row);
  }
  return table;
}

}  // namespace folio::search
