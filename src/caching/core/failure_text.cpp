#include "caching/core/failure_text.h"

#include <algorithm>
#include <cstring>

#include "text/utf8.h"

namespace folio::caching {

FailureText& FailureText::words(std::string_view text) {
  pieces_.push_back({false, std::string(text)});
  return *this;
}

FailureText& FailureText::path(std::string_view path) {
  pieces_.push_back({true, std::string(path)});
  return *this;
}

FailureText& FailureText::then(const FailureText& more) {
  pieces_.insert(pieces_.end(), more.pieces_.begin(), more.pieces_.end());
  return *this;
}

std::string FailureText::plain() const {
  std::string out;
  for (const Piece& p : pieces_) out += p.text;
  return out;
}

std::string FailureText::for_box() const {
  std::string out;
  // The words are the program's own, but an error's own text among them
  // is kept to one line all the same.
  for (const Piece& p : pieces_) out += p.is_path ? shown_path(p.text) : text::one_line_escaped(p.text);
  return out;
}

std::string without_dot_steps(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  bool first = true;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(start, end - start);
    if (step != "." || (start == 0 && end == path.size())) {
      if (!first) out += '/';
      out += step;
      first = false;
    }
    start = end + 1;
  }
  // "/." leaves the root.
  if (out.empty() && !path.empty() && path[0] == '/') out = "/";
  return out;
}

namespace {

// The characters of `escaped` (a text of one_line_escaped), each escape
// taken as one.
std::vector<std::string_view> characters_of(std::string_view escaped) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < escaped.size();) {
    std::size_t n = 1;
    if (escaped[i] == '\\' && i + 1 < escaped.size()) {
      n = escaped[i + 1] == 'x' ? 4 : escaped[i + 1] == 'u' ? 6 : 2;
    } else {
      while (i + n < escaped.size() && (static_cast<unsigned char>(escaped[i + n]) & 0xC0) == 0x80) ++n;
    }
    n = std::min(n, escaped.size() - i);
    out.push_back(escaped.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string shown_path(std::string_view path, std::size_t keep) {
  const std::string escaped = text::one_line_escaped(without_dot_steps(path));
  const std::vector<std::string_view> chars = characters_of(escaped);
  if (chars.size() <= keep || keep < 3) return escaped;
  // The end (the file's own name and the folders above it) tells more than
  // the start: it keeps the larger part.
  const std::size_t head = (keep - 1) * 2 / 5;
  const std::size_t tail = keep - 1 - head;
  std::string out;
  for (std::size_t i = 0; i < head; ++i) out += chars[i];
  out += "…";
  for (std::size_t i = chars.size() - tail; i < chars.size(); ++i) out += chars[i];
  return out;
}

FailureText errno_text(int err, std::string_view path) {
  return FailureText().words("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '").path(path).words("'");
}

}  // namespace folio::caching
