/*
 * Sorts one stripped line into an outcome and cuts it into views, without copying the value.
 * read_line splits at the ">", has find_command look up the name, then matches the value against
 * the pattern that the command asks for. The quotation mark helpers work on the captured groups
 * afterwards, and reads_as_book joins both steps to recognise a book.
 */
#include "config/line_reader.h"

#include <algorithm>
#include <array>
#include <string>

#include "config/config_file.h"
#include "config/value_patterns.h"
#include "text/utf8.h"

namespace folio::config {

namespace {

struct Key {
  std::string_view key;
  Command command;
};

// The order is free since keys are compared whole: SETBACKGROUND does not catch
// SETBACKGROUNDCOLOR.
constexpr std::array<Key, 6> command_dict{{
    {"ADD", Command::add},
    {"SETBACKGROUNDCOLOR", Command::set_background_color},
    {"SETBACKGROUND", Command::set_background},
    {"SETTOOLBARCOLOR", Command::set_tool_bar_color},
    {"SETMAINOPTIONSCOLOR", Command::set_main_options_color},
    {"AUTOOPEN", Command::auto_open},
}};

}  // namespace

// Upper-cases by code point rather than by byte and gives up at the first character that no key
// could contain. Spaces are kept, so "Add " becomes "ADD " and finds nothing.
std::optional<Command> find_command(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t cp = text::next_code_point(name, pos);
    if (cp >= 'a' && cp <= 'z') {
      key += static_cast<char>(cp - 'a' + 'A');
    } else if (cp < 0x80) {
      key += static_cast<char>(cp);
    } else if (cp == 0x131) {
      key += 'I';
    } else if (cp == 0x17F) {
      key += 'S';
    } else {
      return std::nullopt;
    }
  }
  for (const Key& k : command_dict) {
    if (k.key == key) return k.command;
  }
  return std::nullopt;
}

LineRead read_line(std::string_view line) {
  LineRead read;
  if (is_blank(line) || is_comment(line)) return read;
  const std::size_t arrow = line.find('>');
  // A second ">" anywhere refuses the line, even inside the braces: "Add>{a}~{b>c}" gives
  // no_arrow.
  if (arrow == std::string_view::npos || line.find('>', arrow + 1) != std::string_view::npos) {
    read.outcome = LineRead::no_arrow;
    return read;
  }
  read.name = line.substr(0, arrow);
  read.value = line.substr(arrow + 1);
  const std::optional<Command> command = find_command(read.name);
  if (!command) {
    read.outcome = LineRead::unknown_name;
    return read;
  }
  read.command = *command;
  read.outcome = LineRead::taken;
  // No pattern applies here, so even an empty value is taken.
  if (*command == Command::auto_open) return read;
  if (*command == Command::add) {
    if (const auto groups = match_braced_pair(read.value)) {
      read.first = groups->first;
      read.second = groups->second;
      return read;
    }
  } else if (const auto group = match_braced(read.value)) {
    read.first = *group;
    return read;
  }
  // Reached by Add and theme commands whose pattern did not match; `command`, `name` and `value`
  // are already set, while the groups stay empty.
  read.outcome = LineRead::bad_value;
  return read;
}

bool has_quotation_mark(std::string_view text) { return std::any_of(text.begin(), text.end(), is_quotation_mark); }

char* remove_quotation_marks(char* begin, char* end) { return std::remove_if(begin, end, is_quotation_mark); }

// Walks both texts together instead of building a stripped copy. For the group "a'b" and the text
// "ab" the apostrophe is passed over and both end together. The bound is checked before text[at]
// is read, and the final test refuses a text that goes on after the group has ended.
bool equals_without_quotation_marks(std::string_view group, std::string_view text) {
  std::size_t at = 0;
  for (const char c : group) {
    if (is_quotation_mark(c)) continue;
    if (at == text.size() || text[at] != c) return false;
    ++at;
  }
  return at == text.size();
}

bool reads_as_book(std::string_view stripped, std::string_view book_name) {
  const LineRead read = read_line(stripped);
  return read.outcome == LineRead::taken && read.command == Command::add &&
         equals_without_quotation_marks(read.first, book_name);
}

}  // namespace folio::config
