// The configuration reader: turns config.ini into books, schedule texts and
// theme values, and reports every line it cannot use.
//
// Wiring: the application object keeps `themes`, `auto_open_list`,
// `config_parer_logs` and its book registry (`OpenBook`); its config_parser
// and refresh_config (src/app/config_methods.cpp) hand them to the parse
// below as ParseTargets, with the toolkit's colour check, through
// app/config_alerts.h, which shows the boxes of what the parse came to. They
// run on the UI thread. Books and schedule texts of a parse are published at
// once when the file has been read, so another thread sees either the state
// before the parse or the state after it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "books/core/book_registry.h"
#include "config/auto_open_list.h"
#include "txe.h"

namespace folio::config {

struct ParseTargets {
  Themes& themes;
  books::BookRegistry& books;
  AutoOpenList& auto_open_list;
  // The last report; none until a parse got as far as reading the file.
  std::optional<std::string>& config_parer_logs;
  // When given: whether the toolkit can show a colour. Each parse that read
  // the file then logs one line per theme colour that it cannot show (the
  // repaint uses the default colour in its place).
  std::function<bool(const std::string&)> colour_is_valid = {};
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
// After a failure the books and schedule texts are empty. Shows nothing.
ParseOutcome config_parser(const std::filesystem::path& cfg_path, const ParseTargets& targets);

// Reads and parses the file on a thread of its own (text::ReadAhead), writing
// no log line, so that the next config_parser (which waits for it), when the
// file is unchanged since, only hands out what it gave, with every log line,
// outcome and value in its place. For the start, while the toolkit starts and
// the main window is built.
void parse_ahead(const std::filesystem::path& cfg_path);

}  // namespace folio::config
