/*
 * Composes new lines for config.ini and proves them by reading them back. The three builders pair
 * a text with the reading it is meant to give; read_back runs that text through read_line and
 * removes quotation marks from the groups. check_new_line compares the two and throws on a
 * difference, so it has to run before the file is touched.
 */
#include "config/line_check.h"

#include "text/utf8.h"

namespace folio::config {

namespace {

std::string without_quotation_marks(std::string_view part) {
  std::string out(part);
  // remove_quotation_marks only moves the kept characters forward; the resize cuts off what is
  // left behind them.
  out.resize(static_cast<std::size_t>(remove_quotation_marks(out.data(), out.data() + out.size()) - out.data()));
  return out;
}

}  // namespace

std::optional<LineReading> read_back(std::string_view text) {
  // Tested before stripping, so that a line break at either end is refused as well.
  if (text.find_first_of("\r\n") != std::string_view::npos || !text::is_valid_utf8(text)) return std::nullopt;
  const LineRead read = read_line(text::strip(text));
  if (read.outcome != LineRead::taken) return std::nullopt;
  LineReading reading{read.command, {}, {}};
  if (read.command == Command::auto_open) {
    // The command gets one fixed spelling here, while auto_open_line means the text as written:
    // "autoopen>x" reads back as "AutoOpen>x" and is refused.
    reading.first = "AutoOpen>";
    reading.first += read.value;
  } else {
    reading.first = without_quotation_marks(read.first);
    if (read.command == Command::add) reading.second = without_quotation_marks(read.second);
  }
  return reading;
}

// The meant book keeps the arguments untouched, so whatever the reader would split or drop shows
// up as a difference. Name "a" with value "x}~{y" reads back as name "a}~{x" and value "y", and is
// refused; a name holding "}~{" reads back whole.
NewLine add_line(std::string_view book_name, std::string_view book_value) {
  NewLine line{"Add>{", LineReading{Command::add, std::string(book_name), std::string(book_value)}};
  line.text += book_name;
  line.text += "}~{";
  line.text += book_value;
  line.text += "}";
  return line;
}

NewLine theme_line(std::string_view command_name, std::string_view value) {
  NewLine line{std::string(command_name), std::nullopt};
  line.text += ">{\"";
  line.text += value;
  line.text += "\"}";
  const std::optional<Command> command = find_command(command_name);
  // Any other name leaves `meant` empty, which reads_back answers with false.
  if (command && *command != Command::add && *command != Command::auto_open) {
    line.meant = LineReading{*command, std::string(value), {}};
  }
  return line;
}

NewLine auto_open_line(std::string_view text) {
  NewLine line{std::string(text), std::nullopt};
  if (text::is_valid_utf8(text)) line.meant = LineReading{Command::auto_open, std::string(text::strip(text)), {}};
  return line;
}

// `meant` is tested first because two empty optionals compare equal: a refused line with no
// meaning would otherwise pass.
bool reads_back(const NewLine& line) { return line.meant && read_back(line.text) == line.meant; }

UnreadableLine::UnreadableLine(std::string_view text)
    : std::runtime_error("設定檔無法原樣讀回這一行: " + text::readable_utf8(text)) {}

void check_new_line(const NewLine& line) {
  if (!reads_back(line)) throw UnreadableLine(line.text);
}

}  // namespace folio::config
