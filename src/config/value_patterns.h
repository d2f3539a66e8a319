// The two value shapes of config.ini commands, matched at the start of a text
// and not anchored at its end, with greedy groups ("{" and "}" are literal
// characters):
//   "{(.*)}"        the group runs from the first "{" to the last "}"; text
//                   after that "}" is ignored.
//   "{(.*)}~{(.*)}" group 2 ends at the last "}"; group 1 ends at the last
//                   "}~{" that still has a "}" after it.
// Lines hold no line breaks, so "." matching anything but LF plays no part.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace folio::config {

std::optional<std::string_view> match_braced(std::string_view text);
std::optional<std::pair<std::string_view, std::string_view>> match_braced_pair(std::string_view text);

}  // namespace folio::config
