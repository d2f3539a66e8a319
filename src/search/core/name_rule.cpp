/*
 * Decides how many found-list entries a file name earns. A name is first split into stem and
 * extension; the extension rules then act as a gate, and the stem is tested against the filter
 * names. Two entry points share these steps and differ in the wildcard form and in how they report
 * a miss. Nothing is kept between calls.
 */
#include "search/core/name_rule.h"

#include <algorithm>

namespace folio::search {

// Both parts are views into file_name, so its text must outlive the result. "a.tar.gz" gives
// "a.tar" and ".gz"; ".profile" stays whole with an empty extension.
NameSplit split_name(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {file_name, {}};
  // A dot that belongs to the run of dots that begins the name starts no
  // extension.
  const auto first_other = file_name.find_first_not_of('.');
  if (first_other == std::string_view::npos || first_other > dot) return {file_name, {}};
  return {file_name.substr(0, dot), file_name.substr(dot)};
}

namespace {

// The star is dropped, not expanded: "*.mp4" equals ".mp4" but not ".mp4v", and a lone "*" equals
// only an empty extension.
bool wildcard_equals(std::string_view filter, std::string_view extension) {
  if (filter.empty() || filter.front() != '*') return false;
  // The filter with every "*" removed equals the extension.
  std::size_t ext = 0;
  for (char c : filter) {
    if (c == '*') continue;
    if (ext >= extension.size() || extension[ext] != c) return false;
    ++ext;
  }
  return ext == extension.size();
}

}  // namespace

int name_test(const NameSplit& split, const std::vector<std::string>& filter_list,
              const SearchOptions& options, bool wildcard) {
  const std::string_view name = split.name;
  if (options.must_same_as_filter_name) {
    const bool hit = std::any_of(filter_list.begin(), filter_list.end(),
                                 [&](const std::string& f) { return name == f; });
    return hit ? 1 : -1;
  }
  int count = 0;
  if (options.compare_from_end_to_start) {
    for (const auto& f : filter_list) count += name.ends_with(f) ? 1 : 0;
    return count;
  }
  // Hits add up over the filters: "report" with filters "re" and "rep" gives 2.
  for (const auto& f : filter_list) {
    if (name.starts_with(f)) ++count;
    if (wildcard && wildcard_equals(f, split.extension)) ++count;
  }
  return count;
}

bool passes_extension_rules(std::string_view extension, const SearchOptions& options) {
  // The extension carries its dot, so the custom one must too.
  if (!options.custom_ext_name.empty() && extension != options.custom_ext_name) return false;
  if (options.must_be_executable && extension != ".exe") return false;
  return true;
}

int worker_matches(std::string_view file_name, const std::vector<std::string>& filter_list,
                   const SearchOptions& options) {
  const NameSplit split = split_name(file_name);
  // A file that fails an extension rule keeps no entry, so the rules may be
  // tested first.
  if (!passes_extension_rules(split.extension, options)) return 0;
  // An exact miss (-1) becomes 0 here.
  return std::max(name_test(split, filter_list, options, true), 0);
}

int top_level_matches(std::string_view file_name, const std::vector<std::string>& filter_list,
                      const SearchOptions& options) {
  const NameSplit split = split_name(file_name);
  if (!passes_extension_rules(split.extension, options)) return -1;
  return name_test(split, filter_list, options, false);
}

}  // namespace folio::search
