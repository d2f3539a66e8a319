// The search's matching rule: the name split, the name test with its three
// modes, the wildcard-extension form and the two extension rules. Texts are
// compared exactly: case counts and nothing is trimmed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::search {

struct SearchOptions {
  bool must_same_as_filter_name = false;   // the name equals a filter name
  bool must_be_executable = true;          // the extension is ".exe"
  bool compare_from_end_to_start = false;  // the name ends with a filter name
  std::string custom_ext_name;             // empty: no custom-extension rule
};

struct NameSplit {
  std::string_view name;
  std::string_view extension;  // from the last "." on, or empty
};

// Splits a file name: the extension runs from the last "." to the end when a
// character other than "." stands before that dot; otherwise it is empty.
NameSplit split_name(std::string_view file_name);

// The number of found-list entries that the name test gives, or -1 for an
// exact miss (the exact option on and no filter name equal to the name).
// `wildcard` enables the wildcard-extension form ("*.mp4"), which the
// workers use and the job does not.
int name_test(const NameSplit& split, const std::vector<std::string>& filter_list,
              const SearchOptions& options, bool wildcard);

// Both extension rules: the custom extension, when set, and the executable
// rule, when on.
bool passes_extension_rules(std::string_view extension, const SearchOptions& options);

// How many times a worker puts the file into the found list (0 when it fails
// the name test or an extension rule).
int worker_matches(std::string_view file_name, const std::vector<std::string>& filter_list,
                   const SearchOptions& options);

// How many times the job puts a file of the search root into the found list;
// -1 when the file is passed over (an extension rule or an exact miss), which
// also means no progress tick.
int top_level_matches(std::string_view file_name, const std::vector<std::string>& filter_list,
                      const SearchOptions& options);

}  // namespace folio::search
