#include "config/config_parser.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "config/config_file.h"
#include "config/line_reader.h"
#include "config/writers.h"
#include "runtime/errors.h"
#include "runtime/log.h"
#include "text/file_stamp.h"
#include "text/read_ahead.h"
#include "text/utf8.h"

namespace folio::config {

namespace {

constexpr std::string_view kReportHead = "##設定檔讀取器 > 錯誤訊息##\n\n";

// What a parse of a file gave: the same bytes parsed again give the same.
// Kept from the last parse whose every Add line added its book and that
// changed nothing in the text it read (no quotation marks removed), so that
// the next parse of the file, while it is unchanged, hands it out again and
// writes the same log lines, instead of building the same table anew (which
// is most of the time of opening the picker with many books).
struct LastParse {
  std::filesystem::path cfg_path;
  text::FilesRead files;  // the file, stamped before it was read
  text::SharedBytes text;
  std::shared_ptr<const BookTable> books;
  AutoOpenList::List schedules;
  std::string report;
  ThemeLines themes;
};

std::mutex last_parse_mutex;
std::shared_ptr<const LastParse> last_parse;

void remember_parse(std::shared_ptr<const LastParse> parse) {
  std::lock_guard lock(last_parse_mutex);
  last_parse.swap(parse);
}

// The last parse, when it read `cfg_path` and the file is unchanged since.
std::shared_ptr<const LastParse> last_parse_of(const std::filesystem::path& cfg_path) {
  std::shared_ptr<const LastParse> last;
  {
    std::lock_guard lock(last_parse_mutex);
    last = last_parse;
  }
  if (!last || last->cfg_path != cfg_path || !last->files.unchanged()) return nullptr;
  return last;
}

// The book table's lines of a parse reach the log as one unit, written in
// pieces as they come so that no memory holds them all.
constexpr std::size_t kLogPiece = 64 * 1024;

// The state of one parse.
struct ParseRun {
  std::span<char> text;  // the file's text; the books view it
  std::shared_ptr<BookTable> books;
  AutoOpenList::List schedules;
  std::string report{kReportHead};
  std::string log_block;  // the book table's lines not yet written
  std::size_t index = 0;  // number of the current line, from 1
  ThemeLines themes;
  bool text_changed = false;
  bool book_refused = false;

  void log_syntax_error(std::string_view error) {
    report += "第";
    report += std::to_string(index);
    report += "行: 錯誤訊息:";
    report += error;
    report += "\n";
  }
  void log_format_error(std::string_view form) {
    log_syntax_error("參數錯誤! 找不到分格符(括號)\n正確格式: " + std::string(form));
  }
};

// Deletes every double quotation mark and apostrophe of `part`, a view into
// the parse's text, in place, and returns the view of what is left.
std::string_view clear_quotation_mark(ParseRun& run, std::string_view part) {
  if (!has_quotation_mark(part)) return part;
  char* const begin = run.text.data() + (part.data() - run.text.data());
  char* const end = remove_quotation_marks(begin, begin + part.size());
  run.text_changed = true;
  return {begin, static_cast<std::size_t>(end - begin)};
}

void add_parser(ParseRun& run, std::string_view name, std::string_view value) {
  if (!run.books->add_book(clear_quotation_mark(run, name), clear_quotation_mark(run, value), run.log_block)) {
    run.book_refused = true;
  }
}

// The theme value a theme command sets, and the command's form for its
// format error.
struct ThemeCommand {
  std::optional<std::string> ThemeLines::*field;
  std::string_view form;
};

ThemeCommand theme_command(Command command) {
  switch (command) {
    case Command::set_background_color: return {&ThemeLines::background_color, "SetBackgroundColor>{HTML顏色}"};
    case Command::set_background: return {&ThemeLines::wallpaper, "SetBackground>{背景路徑}"};
    case Command::set_tool_bar_color: return {&ThemeLines::tool_bar_color, "SetToolBarColor>{HTML顏色}"};
    default: return {&ThemeLines::main_options_color, "SetMainOptionsColor>{HTML顏色}"};
  }
}

void parse_line(ParseRun& run, std::string_view line) {
  const LineRead read = read_line(line);
  switch (read.outcome) {
    case LineRead::skipped:
      return;
    case LineRead::no_arrow:
      return run.log_syntax_error("找不到設定傳遞符(又稱括號)");
    case LineRead::unknown_name:
      return run.log_syntax_error("未知的指令" + std::string(read.name));
    case LineRead::bad_value:
      return run.log_format_error(read.command == Command::add ? "Add>{書籍名稱}~{可執行檔路徑}"
                                                                : theme_command(read.command).form);
    case LineRead::taken:
      break;
  }
  if (read.command == Command::add) return add_parser(run, read.first, read.second);
  if (read.command == Command::auto_open) return run.schedules.push_back("AutoOpen>" + std::string(read.value));
  run.themes.*theme_command(read.command).field = std::string(clear_quotation_mark(run, read.first));
}

// Hands out the outcome of an earlier parse of the same bytes as this parse
// would have made it: the same log lines, books, schedules, report and theme
// values.
void publish_again(const LastParse& last, const ParseTargets& targets) {
  {
    LogHold log;
    last.books->write_added_lines([&](std::string_view piece) { log.write(piece); });
  }
  targets.books.take_books(last.books);
  targets.auto_open_list.replace(last.schedules);
  targets.config_parer_logs = last.report;
  if (targets.set_themes) targets.set_themes(last.themes);
}

// Parses `config_text` in place, its books gathered in `books`. The book
// table's log lines go to `log_piece` a piece at a time, so that no memory
// holds them all.
ParseRun parse_text(const text::SharedBytes& config_text, std::shared_ptr<BookTable> books,
                    const std::function<void(std::string_view)>& log_piece) {
  // Every line is looked at in place, and the books may keep views into the
  // text rather than copies of their names and values.
  ParseRun run{{config_text.memory.get(), config_text.size}, std::move(books)};
  const std::string_view text = config_text.view();
  // The table is sized from the line ends (a file of lone CRs has no LF).
  std::size_t line_ends = std::count(text.begin(), text.end(), '\n');
  if (line_ends == 0) line_ends = std::count(text.begin(), text.end(), '\r');
  run.books->keep_text(config_text.memory, text, line_ends + 1);
  run.log_block.reserve(2 * kLogPiece);
  for_each_config_line(text, [&](std::string_view line) {
    ++run.index;
    parse_line(run, line);
    if (run.log_block.size() >= kLogPiece) {
      log_piece(run.log_block);
      run.log_block.clear();
    }
  });
  log_piece(run.log_block);
  run.log_block.clear();
  return run;
}

// What a parse gave, for the next parse of the unchanged file; nothing when
// it cannot be handed out again as it was.
std::shared_ptr<const LastParse> repeatable(const std::filesystem::path& cfg_path, const text::FilesRead& files,
                                            text::SharedBytes config_text, const ParseRun& run) {
  if (run.text_changed || run.book_refused) return nullptr;
  return std::make_shared<const LastParse>(
      LastParse{cfg_path, files, std::move(config_text), run.books, run.schedules, run.report, run.themes});
}

// Reads and parses the file and publishes what it gave; a read failure
// publishes nothing and gives its description.
std::optional<std::string> parse_file(const std::filesystem::path& cfg_path, const ParseTargets& targets) {
  text::FilesRead files;
  text::SharedBytes config_text;
  try {
    files.note(cfg_path);
    config_text = read_config_text(cfg_path);
  } catch (const std::exception& e) {
    targets.books.take_books(nullptr);
    targets.auto_open_list.replace({});
    return runtime::failure_text(e);
  }
  ParseRun run = [&] {
    // The book table's lines of a parse reach the log as one unit.
    LogHold log;
    return parse_text(config_text, targets.books.new_book_table(),
                      [&](std::string_view piece) { log.write(piece); });
  }();
  remember_parse(repeatable(cfg_path, files, std::move(config_text), run));
  targets.books.take_books(std::move(run.books));
  targets.auto_open_list.replace(std::move(run.schedules));
  targets.config_parer_logs = std::move(run.report);
  if (targets.set_themes) targets.set_themes(run.themes);
  return std::nullopt;
}

// The parse that parse_ahead started, until a parse takes it.
std::mutex ahead_mutex;
text::ReadAhead<std::shared_ptr<const LastParse>> ahead;

// What the parse ahead gave, when the file it read is unchanged; it is then
// the last parse.
void take_parse_ahead() {
  text::ReadAhead<std::shared_ptr<const LastParse>> pending;
  {
    std::lock_guard lock(ahead_mutex);
    pending = std::move(ahead);
  }
  if (std::optional<std::shared_ptr<const LastParse>> parse = pending.take(); parse && *parse) remember_parse(*parse);
}

}  // namespace

ParseOutcome config_parser(const std::filesystem::path& cfg_path, const ParseTargets& targets) {
  log_line("[CFGParser]已重置OpenBook書籍列表和排程表");
  std::error_code ec;
  if (!std::filesystem::exists(cfg_path, ec)) {
    try {
      create_config(cfg_path);
    } catch (const std::exception& e) {
      targets.books.take_books(nullptr);
      targets.auto_open_list.replace({});
      log_line("[err]建立設定檔時發生錯誤。 " + runtime::failure_text(e));
      return {.kind = ParseOutcome::Kind::not_created};
    }
  }

  take_parse_ahead();
  if (const auto last = last_parse_of(cfg_path)) {
    publish_again(*last, targets);
  } else {
    remember_parse(nullptr);
    if (std::optional<std::string> failure = parse_file(cfg_path, targets)) {
      return {.kind = ParseOutcome::Kind::unreadable, .failure = std::move(*failure)};
    }
  }

  // The report names a line when it holds more than its opening line.
  const std::string& report = *targets.config_parer_logs;
  return {.lines_rejected = std::count(report.begin(), report.end(), '\n') > 2};
}

void parse_ahead(const std::filesystem::path& cfg_path, std::function<std::shared_ptr<BookTable>()> new_book_table) {
  text::ReadAhead<std::shared_ptr<const LastParse>> started(
      "configuration read-ahead",
      [cfg_path, new_book_table = std::move(new_book_table)](
          text::FilesRead& files) -> std::shared_ptr<const LastParse> {
        try {
          files.note(cfg_path);
          text::SharedBytes config_text = read_config_text(cfg_path);
          const ParseRun run = parse_text(config_text, new_book_table(), [](std::string_view) {});
          return repeatable(cfg_path, files, std::move(config_text), run);
        } catch (const std::exception&) {
          return nullptr;  // the parse that takes it reads the file again and reports
        }
      });
  std::lock_guard lock(ahead_mutex);
  ahead = std::move(started);
}

}  // namespace folio::config
