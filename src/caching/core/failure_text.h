// The texts of the copy's failures. A failure is made of the program's own
// words and of paths, kept apart, so that the log and the box each show the
// paths their own way: the log and the list of failures as the paths are,
// the failure box one failure a line, each path as a reader wants it there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace folio::caching {

class FailureText {
 public:
  FailureText& words(std::string_view text);
  FailureText& path(std::string_view path);
  FailureText& then(const FailureText& more);
  bool empty() const { return pieces_.empty(); }

  // The text with its paths as they are.
  std::string plain() const;
  // The text on one line, each path as shown_path() shows it.
  std::string for_box() const;

 private:
  struct Piece {
    bool is_path = false;
    std::string text;
  };
  std::vector<Piece> pieces_;
};

// `path` for a reader, on one line: without "." steps ("/cache/a/./f.txt"
// is "/cache/a/f.txt", "/cache/a/." is "/cache/a"), escaped as
// text::one_line_escaped does, and shortened in the middle to at most `keep`
// characters, with "…" where characters were left out (an escape counts as
// one character and is never cut).
std::string shown_path(std::string_view path, std::size_t keep = 60);

// `path` without its "." steps.
std::string without_dot_steps(std::string_view path);

// The text of a failure `err` on `path`, as the failure lists show it:
// "[Errno 2] No such file or directory: 'path'".
FailureText errno_text(int err, std::string_view path);

}  // namespace folio::caching
