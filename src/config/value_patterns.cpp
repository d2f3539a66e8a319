/*
 * Matches the two value shapes by searching for the closing marks from the end, which gives the
 * greedy groups without a regex. The results are views into the argument and last only as long as
 * its characters do.
 */
#include "config/value_patterns.h"

namespace folio::config {

std::optional<std::string_view> match_braced(std::string_view text) {
  if (!text.starts_with('{')) return std::nullopt;
  const std::size_t last = text.rfind('}');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  // "{a}b}c" has its last "}" at 4, so the group is "a}b".
  return text.substr(1, last - 1);
}

std::optional<std::pair<std::string_view, std::string_view>> match_braced_pair(std::string_view text) {
  if (!text.starts_with('{')) return std::nullopt;
  const std::size_t last = text.rfind('}');
  // The separator "}~{" must start after the opening "{" and end before the last "}".
  if (last == std::string_view::npos || last < 4) return std::nullopt;
  // The shortest match, "{}~{}", has its last "}" at 4, so last - 3 cannot wrap below zero.
  // Starting there keeps the three separator characters in front of that "}".
  const std::size_t sep = text.rfind("}~{", last - 3);
  if (sep == std::string_view::npos || sep < 1) return std::nullopt;
  // For "{a}~{b}", last is 6 and sep is 2: the groups are one character at 1 and one at 5.
  return std::pair{text.substr(1, sep - 1), text.substr(sep + 3, last - sep - 3)};
}

}  // namespace folio::config
