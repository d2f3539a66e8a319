// Strict UTF-8, line splitting and Unicode white space.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace folio::text {

// Raised for bytes that are not well-formed UTF-8; offset() is the index of the
// first byte of the offending sequence.
class Utf8Error : public std::runtime_error {
 public:
  Utf8Error(std::size_t offset, const std::string& reason);
  std::size_t offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

// Throws Utf8Error unless `bytes` is well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence.
void check_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` for a reader's eyes: valid UTF-8 as it is, and every byte that is
// not part of a valid sequence replaced by U+FFFD. For showing only; what is
// stored or compared stays the bytes themselves.
std::string readable_utf8(std::string_view bytes);

// `bytes` on one line, for a list that is read one entry a line: valid UTF-8
// as it is, but a line break or any other control character shown as an
// escape ("\n", "\r", "\t", "\x1b"; "\u2028", "\u2029" and "\u0085" for
// the Unicode line and paragraph separators and NEL), a backslash shown
// doubled, and every byte that is not part of a valid sequence shown as
// "\xff". Two different texts never look the same. For showing only, like
// readable_utf8.
std::string one_line_escaped(std::string_view bytes);

// Decodes the code point that starts at `pos` of valid UTF-8 and advances pos.
char32_t next_code_point(std::string_view utf8, std::size_t& pos) noexcept;

// Splits at CR LF, lone LF and lone CR. A last line without a line end is a
// line; a text that ends with a line end has no empty line after it.
std::vector<std::string> split_lines(std::string_view text);

// Calls `fn` with a view of each line of `text` in order, split as by
// split_lines, without copying any line.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  // The next CR and the next LF are each looked for again only once the
  // lines have passed them, so a text with one kind of line end is scanned
  // once for each kind.
  std::size_t next_cr = text.find('\r');
  std::size_t next_lf = text.find('\n');
  std::size_t start = 0;
  while (start < text.size()) {
    if (next_cr < start) next_cr = text.find('\r', start);
    if (next_lf < start) next_lf = text.find('\n', start);
    const std::size_t end = std::min(next_cr, next_lf);
    if (end == std::string_view::npos) {
      fn(text.substr(start));
      return;
    }
    fn(text.substr(start, end - start));
    start = end + (end == next_cr && next_lf == end + 1 ? 2 : 1);
  }
}

// White space: every character of the general category Zs (space
// separators) or of the bidirectional classes WS (white space), B (paragraph
// separators, the information separators U+001C to U+001E among them) and S
// (segment separators, U+001F among them). That is the Unicode White_Space
// property and the four information separators U+001C to U+001F.
bool is_white_space(char32_t cp) noexcept;

// Removes white space (is_white_space) at both ends of valid UTF-8.
std::string_view strip(std::string_view utf8) noexcept;

// Length and cutting by code points, never by bytes.
std::size_t code_point_count(std::string_view utf8) noexcept;
std::string_view first_code_points(std::string_view utf8, std::size_t n) noexcept;

}  // namespace folio::text
