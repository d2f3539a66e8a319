// How the configuration reader reads one line of config.ini. The reader
// (config_parser.h) goes by these rules, and so do the writers that look at
// what a line means to it: the check that a new line reads back as meant
// (line_check.h), the deletes of every line of one command, and the book
// registry's delete, rename and replace of one book (reads_as_book).
//
// A line is stripped (text::strip) before it comes here. Blank lines and
// comments are skipped; every other line is a command and holds exactly one
// ">": the name before it, upper-cased, is looked up in the command table
// (keys compared whole), and the value after it must match the command's
// value pattern (value_patterns.h): "{(.*)}~{(.*)}" for Add, "{(.*)}" for the
// four theme commands, none for AutoOpen. The reader removes every quotation
// mark from the groups it captures; an AutoOpen value keeps its marks.
#pragma once

#include <optional>
#include <string_view>

namespace folio::config {

// The commands of the command table.
enum class Command { add, set_background_color, set_background, set_tool_bar_color, set_main_options_color, auto_open };

// The command whose key is `name` upper-cased, or none. Every key is ASCII;
// of the letters outside ASCII only the dotless i (U+0131) and the long s
// (U+017F) upper-case to a single ASCII letter, so any other one misses the
// table. `name` is valid UTF-8.
std::optional<Command> find_command(std::string_view name);

// What the reader makes of one stripped line.
struct LineRead {
  enum Outcome {
    skipped,       // blank, or a comment
    no_arrow,      // not exactly one ">"
    unknown_name,  // the name is no key of the table
    bad_value,     // an Add or theme value that does not match its pattern
    taken,         // a command the reader takes
  } outcome = skipped;
  Command command = Command::add;  // for bad_value and taken
  std::string_view name;           // the text before the ">", as written
  std::string_view value;          // the text after it
  // The groups of the value pattern, quotation marks not yet removed: an Add
  // line's book name and book value, a theme command's value (first only).
  std::string_view first;
  std::string_view second;
};

// Reads one stripped line, valid UTF-8; the views lie in `stripped`.
LineRead read_line(std::string_view stripped);

// Whether the reader takes the stripped line as a `command`.
inline bool reads_as(std::string_view stripped, Command command) {
  const LineRead read = read_line(stripped);
  return read.outcome == LineRead::taken && read.command == command;
}

// The marks the reader removes from Add and theme values: every double
// quotation mark and every apostrophe.
constexpr bool is_quotation_mark(char c) { return c == '"' || c == '\''; }
bool has_quotation_mark(std::string_view text);
// Removes them from [begin, end) in place and returns the new end.
char* remove_quotation_marks(char* begin, char* end);
// Whether `group`, with its quotation marks removed, is `text`.
bool equals_without_quotation_marks(std::string_view group, std::string_view text);

// The one rule by which a writer finds the lines of a book: whether the
// reader reads the stripped line as the book `book_name`. That is an Add
// command (its name in any case) whose value has the Add pattern and whose
// name group, its quotation marks removed, is `book_name` (compared exactly).
// The reader registers the first such line and refuses the later ones, so a
// writer that takes a book out takes out every one of them.
bool reads_as_book(std::string_view stripped, std::string_view book_name);

}  // namespace folio::config
