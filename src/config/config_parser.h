// The configuration reader: turns config.ini into books, schedule texts and
// theme values, and reports every line it cannot use.
//
// It hands what it reads to what its caller gives it (ParseTargets) and knows
// nothing of what keeps it: the books go to a BookSink, which gathers them in
// a table of its own making (BookTable); the theme values go to a setter as
// ThemeLines; the schedule texts replace an AutoOpenList; the report replaces
// a text. A parse runs on the caller's thread (the program's is its UI
// thread). Books and schedule texts of a parse are handed over at once when
// the file has been read, so that a sink which publishes them at once lets
// another thread see either the state before the parse or the state after it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/auto_open_list.h"

namespace folio::config {

// The books of one parse, gathered in a table that the caller makes.
class BookTable {
 public:
  virtual ~BookTable() = default;
  // Called once, before the first book: the file's text, which `owner`
  // keeps alive, and the number of its lines. Every book handed after it
  // lies in this text, so the table may keep views of it while it holds
  // `owner`.
  virtual void keep_text(std::shared_ptr<const void> owner, std::string_view text, std::size_t lines) = 0;
  // The book of one Add line, in file order: its name and its book value,
  // quotation marks removed. The table appends its log lines for the book to
  // `log_block`, each ended by "\n", and returns false when it refuses it.
  virtual bool add_book(std::string_view book_name, std::string_view book_value, std::string& log_block) = 0;
  // Hands `write`, in order and a piece at a time, the log lines that
  // add_book appended for the books the table holds: what a parse of the
  // same text, which refused no book, logs again.
  virtual void write_added_lines(const std::function<void(std::string_view)>& write) const = 0;
};

// What takes the books of each parse.
class BookSink {
 public:
  virtual ~BookSink() = default;
  // An empty table for one parse's books.
  virtual std::shared_ptr<BookTable> new_book_table() const = 0;
  // Takes the books of one parse, all at once: a table that new_book_table
  // made (a parse of an unchanged file hands the same table again), or none
  // after a parse that could not create or read the file: then no books.
  virtual void take_books(std::shared_ptr<const BookTable> books) = 0;
};

// The theme values that the theme lines of a parse set: for each theme
// command the value of its last line, quotation marks removed; none for a
// command that no line names.
struct ThemeLines {
  std::optional<std::string> background_color;    // SetBackgroundColor
  std::optional<std::string> wallpaper;           // SetBackground
  std::optional<std::string> tool_bar_color;      // SetToolBarColor
  std::optional<std::string> main_options_color;  // SetMainOptionsColor

  bool operator==(const ThemeLines&) const = default;
};

struct ParseTargets {
  BookSink& books;
  // Called once at the end of each parse that read the file, with what its
  // theme lines set.
  std::function<void(const ThemeLines&)> set_themes;
  AutoOpenList& auto_open_list;
  // The last report; none until a parse got as far as reading the file.
  std::optional<std::string>& config_parer_logs;
};

// What a parse came to.
struct ParseOutcome {
  enum class Kind {
    parsed,       // the file was read; config_parer_logs holds its report
    not_created,  // the file was missing and could not be created
    unreadable,   // the file could not be read; config_parer_logs stays as it was
  };
  Kind kind = Kind::parsed;
  // unreadable: what failed, as runtime::failure_text describes it.
  std::string failure;
  // parsed: whether the report names a line that the parse could not use.
  bool lines_rejected = false;
};

// Rebuilds the books and the schedule texts from the file (creating it with
// the header when it is missing) and sets the theme values that lines name.
// After a failure the books and schedule texts are empty and no theme value
// is set. Shows nothing.
ParseOutcome config_parser(const std::filesystem::path& cfg_path, const ParseTargets& targets);

// Reads and parses the file on a thread of its own (text::ReadAhead), its
// books gathered in a table that `new_book_table` makes there, writing no
// log line, so that the next config_parser (which waits for it), when the
// file is unchanged since, only hands out what it gave, with every log line,
// outcome and value in its place. For the start, while the toolkit starts and
// the main window is built.
void parse_ahead(const std::filesystem::path& cfg_path, std::function<std::shared_ptr<BookTable>()> new_book_table);

}  // namespace folio::config
