// The rule every writer of config.ini keeps: a line that a writer appends or
// puts in the place of another reads back, at the next parse, as what the
// writer meant. The line is read with the reader's own rules (line_reader.h)
// and what the reader takes from it is compared with what was meant, so a
// value that holds ">", a line break or a quotation mark, bytes that are not
// UTF-8, or a book value holding "}~{" is refused before anything is written.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/line_reader.h"

namespace folio::config {

// What the reader takes from one command line.
struct LineReading {
  Command command = Command::add;
  // Add: the book name; a theme command: its value; AutoOpen: the schedule
  // text ("AutoOpen>" and the value).
  std::string first;
  // Add: the book value; empty for the others.
  std::string second;

  bool operator==(const LineReading&) const = default;
};

// What the reader takes from `text` written as one line of config.ini. None
// when the reader would refuse or skip it, or when the text would not stay
// one line of valid UTF-8 (a line break, bytes that are not UTF-8).
std::optional<LineReading> read_back(std::string_view text);

// A line that a writer is about to write, and what the reader is meant to
// take from it (none: nothing it could take would do).
struct NewLine {
  std::string text;
  std::optional<LineReading> meant;
};

// "Add>{" book name "}~{" book value "}", meant as that book.
NewLine add_line(std::string_view book_name, std::string_view book_value);
// A theme line as the settings window writes it: the command name, ">{",
// the value between double quotation marks, "}"; meant as that value of the
// command the reader finds under the name.
NewLine theme_line(std::string_view command_name, std::string_view value);
// An AutoOpen line, written as it is: meant as the schedule text that the
// line is once stripped (the command written "AutoOpen").
NewLine auto_open_line(std::string_view text);

// Whether the line reads back as meant.
bool reads_back(const NewLine& line);

// Raised by a writer for a line that would not read back as meant; nothing
// has been written then.
class UnreadableLine : public std::runtime_error {
 public:
  explicit UnreadableLine(std::string_view text);
};

// Throws UnreadableLine unless the line reads back as meant.
void check_new_line(const NewLine& line);

}  // namespace folio::config
