/*
 * Checks how paths and error messages are turned into text for people. One test runs a table of
 * raw paths through shown_path; the other builds a single message and reads it in both forms, raw
 * through plain() and escaped through for_box().
 */
#include "caching/core/failure_text.h"

#include <gtest/gtest.h>

namespace folio::caching {
namespace {

TEST(ShownPath, TakesOutDotStepsEscapesWhatWouldBreakTheLineAndCutsNoEscape) {
  const struct {
    std::string path;
    // The limit counts the ellipsis too: with 11, "/012…efghij" is four characters, the ellipsis
    // and six more.
    std::size_t keep;
    std::string shown;
  } cases[] = {
      {"/cache/a/./big4.bin", 60, "/cache/a/big4.bin"},
      {"/cache/q/.", 60, "/cache/q"},
      {"/cache/./q/./.", 60, "/cache/q"},
      {"/.", 60, "/"},
      {"./a", 60, "a"},
      {"/cache/..hidden/.x/..", 60, "/cache/..hidden/.x/.."},  // only "." steps go
      {"/books/two\nlines\r\n", 60, "/books/two\\nlines\\r\\n"},
      {"/books/bad\xff\xfe.txt", 60, "/books/bad\\xff\\xfe.txt"},
      {"/books/tab\there\\x", 60, "/books/tab\\there\\\\x"},
      {"/books/書\xe6\x9b", 60, "/books/書\\xe6\\x9b"},  // a character cut short
      // Shortened in the middle, an escape counting as one character.
      {"/0123456789/abcdefghij", 11, "/012…efghij"},
      {"/\xff\xff\xff\xff\xff/\xff\xff\xff\xff\xff", 11, "/\\xff\\xff\\xff…/\\xff\\xff\\xff\\xff\\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_path(c.path, c.keep), c.shown) << c.path;
}

TEST(FailureText, ThePlainTextKeepsThePathsAsTheyAreAndTheBoxLineIsOneLine) {
  FailureText text;
  text.words("檔案: ").path("/books/a\nb").words(" 複製失敗。 錯誤: ").then(errno_text(2, "/cache/x/./a\nb"));
  EXPECT_EQ(text.plain(), "檔案: /books/a\nb 複製失敗。 錯誤: [Errno 2] No such file or directory: '/cache/x/./a\nb'");
  // Only this form drops the "/./" step and turns the newline into a backslash and n.
  EXPECT_EQ(text.for_box(),
            "檔案: /books/a\\nb 複製失敗。 錯誤: [Errno 2] No such file or directory: '/cache/x/a\\nb'");
}

}  // namespace
}  // namespace folio::caching
