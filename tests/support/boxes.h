// Helpers for tests that read the boxes shown through the box seam.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tk/message_box.h"

namespace folio::testing {

// The boxes shown while `fn` ran, as (title, text) pairs.
struct BoxSeen {
  tk::BoxKind kind;
  std::string title;
  std::string text;
  bool operator==(const BoxSeen&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const BoxSeen& b) {
  return os << "box(" << static_cast<int>(b.kind) << ", " << b.title << ", " << b.text << ")";
}

template <class Fn>
std::vector<BoxSeen> boxes_shown(Fn&& fn) {
  tk::box_seam::clear();
  fn();
  std::vector<BoxSeen> seen;
  for (const auto& b : tk::box_seam::shown()) seen.push_back({b.kind, b.title, b.text});
  tk::box_seam::clear();
  return seen;
}

}  // namespace folio::testing
