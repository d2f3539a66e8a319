/*
 * Runs the config.ini reader on real files in temporary folders and compares everything one parse
 * leaves behind: books, schedules, theme values, report, log lines and the returned outcome. An
 * App holds the file's path and that state, and its targets() tells config_parser what to fill.
 * Tests on one file at a time come first, then tests that parse repeatedly with the same state,
 * since some results are replaced by the next parse and others carry over. Files that cannot be
 * read or created have their own tests. The last test swaps the App for hand-written targets to
 * show what the reader hands over, and when it hands over the same table again.
 */
#include "config/config_parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "config/header.h"
#include "support/config_files.h"
#include "support/file_times.h"
#include "support/parser_state.h"

namespace folio::config {
namespace {

namespace fs = std::filesystem;
using namespace folio::testing;
using Lines = std::vector<std::string>;
using Books = std::vector<std::pair<std::string, std::string>>;

using App = ParserState;
// A completed parse puts this opening in its report even when no line was rejected, so a clean
// file is expected to give exactly kHead and nothing after it.
const std::string& kHead = kReportHead;

std::string err(int line, const std::string& text) { return report_line(line, text); }
// For a line whose command is known but whose braces do not fit. The message spans two lines, the
// second showing the form expected for that command.
std::string format_err(int line, const std::string& form) {
  return err(line, "參數錯誤! 找不到分格符(括號)\n正確格式: " + form);
}

// One file and all it should leave in a fresh App. An empty `errors` also means that the outcome
// must say no line was rejected.
struct Case {
  std::string name;
  std::string file;
  Books books;
  Lines schedules;
  ThemeValues themes;  // expected theme values after the parse
  std::string errors;  // the report's lines after its opening line
};

// A parse changes only the theme values its file sets, so the expected values start from the
// defaults and `change` names just the differences.
ThemeValues themes_with(std::function<void(ThemeValues&)> change) {
  ThemeValues v = Themes::defaults();
  change(v);
  return v;
}

// A book that is refused for a repeated or empty name is not a rejected line: such rows expect no
// report text, and the refusal shows only in the log, which a later test checks.
TEST(ConfigParser, TableOfFiles) {
  // What is expected of each file that has no accepted theme line, because a new App starts with
  // the default theme.
  const ThemeValues plain = Themes::defaults();
  const std::vector<Case> cases = {
      {"header only", data(), {}, {}, plain, ""},
      {"comments and blank lines only", "# a\n\n \u3000\n#Add>{x}~{y}\n", {}, {}, plain, ""},
      {"line numbers over CR LF", "\r\n# c\r\n\r\n  \r\nbad\r\n", {}, {}, plain, err(5, kNoArrow)},
      {"line numbers over LF", "\n# c\n\n  \nbad\n", {}, {}, plain, err(5, kNoArrow)},
      {"line numbers over lone CR", "\r# c\r\r  \rbad", {}, {}, plain, err(5, kNoArrow)},
      {"stripping and any case", "\u3000 add>{書}~{/a}\u3000\r\nADD>{b}~{url=https://b}\r\naDd>{c}~{/c}",
       {{"書", "/a"}, {"b", "url=https://b"}, {"c", "/c"}}, {}, plain, ""},
      {"the information separators are white space",
       "\u001FAutoOpen>[a]~[FORMAT-A=Week:1]\u001C\n\u001D\u001EAdd>{b}~{/b}\u001F\n\u001C\u001D\n", {{"b", "/b"}},
       {"AutoOpen>[a]~[FORMAT-A=Week:1]"}, plain, ""},
      {"dotless i and long s upper-case to command letters", "\u017Fetbackground>{/w.png}\naUtoOpen>[x]\nsetma\u0131noptionscolor>{#1}\n", {},
       {"AutoOpen>[x]"}, themes_with([](ThemeValues& v) {
         // The file spells the commands with a long s and a dotless i. Their upper-case forms are
         // plain S and I, so the lines match although lower-casing would not make them equal.
         v.fmr_wallpaper_path = "/w.png";
         v.main_options_background_color = "#1";
       }),
       ""},
      {"blank before the arrow", "x\nAdd >{a}~{b}\n", {}, {}, plain, err(1, kNoArrow) + err(2, "未知的指令Add ")},
      {"blank after the arrow", "Add> {a}~{b}\nSetToolBarColor> {#000}\n", {}, {}, plain,
       format_err(1, "Add>{書籍名稱}~{可執行檔路徑}") + format_err(2, "SetToolBarColor>{HTML顏色}")},
      {"line that begins with the arrow", ">{a}\n", {}, {}, plain, err(1, "未知的指令")},
      {"two arrows", "Add>{a>b}~{c}\nAutoOpen>[a]~[b]>\n", {}, {}, plain, err(1, kNoArrow) + err(2, kNoArrow)},
      {"unknown command keeps its case", "SetWallpaper>{x}\n", {}, {}, plain, err(1, "未知的指令SetWallpaper")},
      {"theme values: text after the last brace, two parts, quotes",
       "SetBackgroundColor>{#123}tail\nSetToolBarColor>{a}{b}\nSetBackground>{\"C:/my 'w'.png\"}\n"
       "SetMainOptionsColor>{'#abc'}\n",
       {}, {}, themes_with([](ThemeValues& v) {
         // A theme value runs from the first brace to the last one, so "tail" after the closing
         // brace is dropped.
         v.main_label_background_color = "#123";
         // The same rule keeps inner braces: {a}{b} gives "a}{b", not "a".
         v.tool_bar_color = "a}{b";
         // Both kinds of quotation mark go, also from inside the value, while the blank in the
         // path stays.
         v.fmr_wallpaper_path = "C:/my w.png";
         v.main_options_background_color = "#abc";
       }),
       ""},
      {"theme value patterns", "SetBackgroundColor>#123\nSetBackground>{x\nSetMainOptionsColor>{}\n", {}, {},
       themes_with([](ThemeValues& v) { v.main_options_background_color = ""; }),
       format_err(1, "SetBackgroundColor>{HTML顏色}") + format_err(2, "SetBackground>{背景路徑}")},
      {"later theme line wins", "SetToolBarColor>{#111}\nSetToolBarColor>{#222}\n", {}, {},
       themes_with([](ThemeValues& v) { v.tool_bar_color = "#222"; }), ""},
      {"Add with three braced parts", "Add>{a}~{b}~{c}\n", {{"a}~{b", "c"}}, {}, plain, ""},
      {"Add: text after the last brace, empty groups", "Add>{a}~{b}x\nAdd>{}~{v}\nAdd>{n}~{}\nAdd>{a}~\n",
       {{"a", "b"}}, {}, plain, format_err(4, "Add>{書籍名稱}~{可執行檔路徑}")},
      {"Add: quotation marks removed", "Add>{\"n'1\"}~{\"C:/a b/x.exe\"}\n", {{"n1", "C:/a b/x.exe"}}, {}, plain, ""},
      {"Add: quotation marks removed line by line, names compared without them",
       "Add>{'a'}~{/\"1\"}\nAdd>{a}~{/2}\nAdd>{\"\"}~{/3}\nAdd>{b\"}~{'}\nAdd>{c}~{/'3'}\n", {{"a", "/1"}, {"c", "/3"}}, {},
       plain, ""},
      {"Add: web books", "Add>{w}~{URL=https://a.org/?url=b}\nAdd>{x}~{'url='https://x.org}\nAdd>{p}~{/url=p}\n",
       {{"w", "url=https://a.org/?b"}, {"x", "url=https://x.org"}, {"p", "/url=p"}}, {}, plain, ""},
      {"Add: first line of a name wins", "Add>{a}~{/1}\nAdd>{b}~{/2}\nAdd>{a}~{/3}\n", {{"a", "/1"}, {"b", "/2"}},
       {}, plain, ""},
      {"AutoOpen keeps quotation marks and blanks", "autoopen>[\"a\"]~[FORMAT-B=2024-01-01 10:00]\nAutoOpen> [b]\n"
       "AutoOpen>[a]~[FORMAT-B=2024-01-01 10:00]\n",
       {}, {"AutoOpen>[\"a\"]~[FORMAT-B=2024-01-01 10:00]", "AutoOpen> [b]", "AutoOpen>[a]~[FORMAT-B=2024-01-01 10:00]"},
       plain, ""},
      {"byte-order mark on a header line", kBom + "###header\r\n# x\r\n", {}, {}, plain, err(1, kNoArrow)},
      {"byte-order mark on a command", kBom + "Add>{a}~{b}\r\nAdd>{c}~{d}\r\n", {{"c", "d"}}, {}, plain,
       err(1, "未知的指令" + kBom + "Add")},
  };
  // Each row gets its own folder and App, so no books, theme values or report of an earlier row
  // can reach a later one.
  for (const auto& c : cases) {
    TempDir dir;
    App app(dir.path() / "config.ini");
    write_bytes(app.cfg_path, c.file);
    const ParseOutcome outcome = config_parser(app.cfg_path, app.targets());
    EXPECT_EQ(app.book_list(), c.books) << c.name;
    EXPECT_EQ(app.schedules(), c.schedules) << c.name;
    // Compares only the ThemeValues part of the App's themes, which is the type that the rows
    // hold.
    EXPECT_EQ(static_cast<const ThemeValues&>(app.themes), c.themes) << c.name;
    EXPECT_EQ(app.config_parer_logs, kHead + c.errors) << c.name;
    EXPECT_EQ(outcome.kind, ParseOutcome::Kind::parsed) << c.name;
    // Ties the flag to the report: it is set exactly when the report has lines after its opening.
    EXPECT_EQ(outcome.lines_rejected, !c.errors.empty()) << c.name;
    EXPECT_EQ(read_bytes(app.cfg_path), c.file) << c.name << ": the reader writes nothing";
  }
}

// The three lines cover an accepted book, a repeated name and an empty name. The empty name logs
// two lines, a warning with the reason and then the refusal, so three Add lines and the reset make
// five entries in file order.
TEST(ConfigParser, LogsTheResetAndEveryBook) {
  TempDir dir;
  App app(dir.path() / "config.ini");
  write_bytes(app.cfg_path, "Add>{a}~{/a}\nAdd>{a}~{/b}\nAdd>{}~{/c}\n");
  const Lines log = logged_lines([&] { config_parser(app.cfg_path, app.targets()); });
  EXPECT_EQ(log, (Lines{"[CFGParser]已重置OpenBook書籍列表和排程表", "[OpenBook]Book name \"a\" added to books dict!",
                        "[err]書籍 a 已存在，已取消加入至映射表工作", "[warn]書籍名稱不能是None或空字串",
                        "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}));
}

// The second file has neither a schedule nor a theme line. Its parse therefore empties the
// schedules, while the colour set by the first parse stays.
TEST(ConfigParser, EveryParseStartsFromEmptyBooksAndSchedulesButKeepsThemes) {
  TempDir dir;
  App app(dir.path() / "config.ini");
  write_bytes(app.cfg_path, "Add>{a}~{/a}\nAutoOpen>[a]~[x]\nSetToolBarColor>{#123}\n");
  config_parser(app.cfg_path, app.targets());
  // Holds the list itself rather than a copy of its lines, so the test fails if a parse clears the
  // list in place instead of putting a new one there.
  const auto held = app.auto_open_list.get();
  const books::BooksDict books_before = app.books.books_dict();

  write_bytes(app.cfg_path, "Add>{b}~{/b}\n");
  config_parser(app.cfg_path, app.targets());
  EXPECT_EQ(app.book_list(), (Books{{"b", "/b"}}));
  EXPECT_TRUE(app.schedules().empty());
  EXPECT_EQ(app.themes.tool_bar_color, "#123");
  EXPECT_EQ(*held, Lines{"AutoOpen>[a]~[x]"}) << "a list taken before the parse stays as it was";
  // Has to be an ASSERT, because the next line dereferences what find("a") returns.
  ASSERT_EQ(books_before.names(), Lines{"a"}) << "books taken before the parse stay as they were";
  EXPECT_EQ(*books_before.find("a")->exec_path(), "/a");
}

// What one parse gave.
struct Outcome {
  Lines log;
  ParseOutcome::Kind kind;
  bool lines_rejected;
  Books books;
  Lines schedules;
  ThemeValues themes;
  // Has no value until a parse has written a report; a file that cannot be created leaves it that
  // way.
  std::optional<std::string> report;
  // Compares every member, the log included, so two equal outcomes also logged the same lines in
  // the same order.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, and prints the
// fields instead of the object's raw bytes. It must stay in the namespace of Outcome.
void PrintTo(const Outcome& o, std::ostream* out) {
  for (const auto& line : o.log) *out << "\n  log: " << line;
  *out << "\n  kind: " << static_cast<int>(o.kind) << (o.lines_rejected ? ", lines rejected" : "");
  for (const auto& [name, value] : o.books) *out << "\n  book: " << name << " = " << value;
  for (const auto& line : o.schedules) *out << "\n  schedule: " << line;
  *out << "\n  themes: " << o.themes.tool_bar_color << " " << o.themes.main_label_background_color << " "
       << o.themes.main_options_background_color << " " << o.themes.fmr_wallpaper_path.value_or("(none)");
  *out << "\n  report: " << o.report.value_or("(none)");
}

// Runs one parse and gathers its result from three places: the captured log, the returned outcome
// and the App's state. The report is whatever the App holds afterwards, so a parse that writes
// none would show the one before.
Outcome parse(App& app) {
  Outcome o;
  ParseOutcome parsed;
  o.log = logged_lines([&] { parsed = config_parser(app.cfg_path, app.targets()); });
  o.kind = parsed.kind;
  o.lines_rejected = parsed.lines_rejected;
  o.books = app.book_list();
  o.schedules = app.schedules();
  // Copies just the theme values, so later changes to the App do not alter a saved outcome.
  o.themes = app.themes;
  o.report = app.config_parer_logs;
  return o;
}

// A parse of bytes parsed before gives what the first parse gave, whatever
// changed in memory since and whichever targets it fills; bytes that differ
// anywhere are parsed for what they are.
TEST(ConfigParser, BytesParsedAgainGiveWhatTheyGaveBefore) {
  const std::string files[] = {
      "Add>{a}~{/a}\nAdd>{w}~{url=https://w}\nAutoOpen>[a]~[x]\nSetToolBarColor>{#123}\nSetBackground>{/p.png}\nbad\n",
      "Add>{\"q\"}~{/q}\nSetToolBarColor>{'#123'}\n",       // quotation marks taken out of the text
      "Add>{a}~{/a}\nAdd>{a}~{/b}\nSetMainOptionsColor>{#456}\n",  // a book refused
      "",
  };
  for (const std::string& file : files) {
    TempDir dir;
    App app(dir.path() / "config.ini");
    write_bytes(app.cfg_path, file);
    const Outcome first = parse(app);
    // One line for the reset, one for each book added and one for a refused repeat. The third file
    // gives 1 + 1 + 1 = 3. The "bad" line of the first file adds nothing here, as it goes to the
    // report.
    ASSERT_EQ(first.log.size(), 1 + first.books.size() + (file.find("{a}~{/b}") != std::string::npos ? 1 : 0));

    // From here the App is moved away from what the file says, so the second parse can match the
    // first only by setting everything again.
    app.books.del_book_from_book_dict("a");
    app.books.add_book_to_book_dict("x", "/x");
    // Theme values the file sets (the others stay as they are at a parse).
    if (file.find("SetToolBarColor") != std::string::npos) app.themes.tool_bar_color = "#999";
    // The ">" keeps this from also matching a SetBackgroundColor line, which sets a different
    // value.
    if (file.find("SetBackground>") != std::string::npos) app.themes.fmr_wallpaper_path.reset();
    if (file.find("SetMainOptionsColor") != std::string::npos) app.themes.main_options_background_color = "#999";
    app.auto_open_list.replace({"AutoOpen>[y]"});
    EXPECT_EQ(parse(app), first) << file;
    // A new App on the same path holds none of the first one's state, so an equal outcome shows
    // that the result does not depend on which targets were filled before.
    App other(dir.path() / "config.ini");
    EXPECT_EQ(parse(other), first) << file;
  }

  TempDir dir;
  App app(dir.path() / "config.ini");
  write_bytes(app.cfg_path, "Add>{a}~{/a}\nAdd>{b}~{/b}\n");
  parse(app);
  // Only the last value changes, from /b to /c, so the size is the same and cannot reveal the
  // change.
  write_bytes(app.cfg_path, "Add>{a}~{/a}\nAdd>{b}~{/c}\n");
  EXPECT_EQ(parse(app).books, (Books{{"a", "/a"}, {"b", "/c"}})) << "one byte changed, same size";
  // The old text is now a prefix of the new one, so comparing only the old length would miss the
  // added book.
  write_bytes(app.cfg_path, "Add>{a}~{/a}\nAdd>{b}~{/c}\nAdd>{d}~{/d}\n");
  const Outcome longer = parse(app);
  EXPECT_EQ(longer.books, (Books{{"a", "/a"}, {"b", "/c"}, {"d", "/d"}}));
  EXPECT_EQ(longer.log.back(), "[OpenBook]Book name \"d\" added to books dict!");
}

// The parse after one of an unchanged file sees a rewrite in place that
// keeps the size and sets the modification time back.
TEST(ConfigParser, AParseSeesARewriteThatKeepsTheSizeAndTheModificationTime) {
  TempDir dir;
  App app(dir.path() / "config.ini");
  write_bytes(app.cfg_path, "Add>{a}~{/a}\n");
  // File times move in steps. Without this wait, the rewrite below could fall in the same step as
  // the first write and test less than it means to.
  wait_until_file_times_pass(app.cfg_path);
  struct stat before {};
  ASSERT_EQ(::stat(app.cfg_path.c_str(), &before), 0);
  EXPECT_EQ(parse(app).books, (Books{{"a", "/a"}}));
  write_bytes(app.cfg_path, "Add>{b}~{/b}\n");
  // Both texts have the same length, and with this the modification time matches too, so neither
  // can tell the second file from the first.
  set_modification_time(app.cfg_path, before.st_mtim);
  EXPECT_EQ(parse(app).books, (Books{{"b", "/b"}}));
}

// A parse ahead writes and changes nothing; the parse after it gives what a
// parse of the file gives, also when the file changed in between.
TEST(ConfigParser, AParseAheadChangesNothingAndTheParseAfterItGivesTheFilesOutcome) {
  TempDir dir;
  App app(dir.path() / "config.ini");
  write_bytes(app.cfg_path, "Add>{a}~{/a}\nAutoOpen>[a]~[x]\nSetToolBarColor>{#123}\nbad\nAdd>{w}~{url=https://w}\n");
  // The log is captured around both calls. The parse of the empty file accounts for the single
  // reset line, so any other entry would have come from the parse ahead.
  const Lines ahead_log = logged_lines([&] {
    parse_ahead(app.cfg_path, books::new_parsed_books);
    // The parse's own wait for it, without filling anything.
    App elsewhere(dir.path() / "other.ini");
    write_bytes(elsewhere.cfg_path, "");
    config_parser(elsewhere.cfg_path, elsewhere.targets());
  });
  // Although the file has two books, neither is logged yet; their lines are written by the parse
  // that fills the targets.
  EXPECT_EQ(ahead_log, Lines{"[CFGParser]已重置OpenBook書籍列表和排程表"});
  EXPECT_TRUE(app.book_list().empty());
  EXPECT_EQ(app.themes.tool_bar_color, Themes::defaults().tool_bar_color);

  // The same file is read ahead again and then parsed, and this time books, schedule, colour and
  // report must all arrive, log lines included.
  parse_ahead(app.cfg_path, books::new_parsed_books);
  const Outcome outcome = parse(app);
  EXPECT_EQ(outcome.log, (Lines{"[CFGParser]已重置OpenBook書籍列表和排程表", "[OpenBook]Book name \"a\" added to books dict!",
                                "[OpenBook]Book name \"w\" added to books dict!"}));
  EXPECT_EQ(outcome.books, (Books{{"a", "/a"}, {"w", "url=https://w"}}));
  EXPECT_EQ(outcome.schedules, Lines{"AutoOpen>[a]~[x]"});
  EXPECT_EQ(outcome.themes.tool_bar_color, "#123");
  EXPECT_EQ(outcome.report, kHead + err(4, kNoArrow));
  EXPECT_EQ(outcome.kind, ParseOutcome::Kind::parsed);
  EXPECT_TRUE(outcome.lines_rejected);

  // Here the file is rewritten after the parse ahead, so the result prepared for the old text must
  // not be used.
  parse_ahead(app.cfg_path, books::new_parsed_books);
  write_bytes(app.cfg_path, "Add>{b}~{/b}\n");
  EXPECT_EQ(parse(app).books, (Books{{"b", "/b"}}));
}

TEST(ConfigParser, InvalidUtf8LeavesNothingAndSaysWhatFailed) {
  TempDir dir;
  App app(dir.path() / "config.ini");
  // The "bad" line gives this report a text that a clean parse would not produce, so the check
  // below can tell that it was kept.
  write_bytes(app.cfg_path, "Add>{a}~{/a}\nAutoOpen>[a]~[x]\nbad\n");
  config_parser(app.cfg_path, app.targets());
  const auto report = app.config_parer_logs;
  ASSERT_EQ(app.book_list().size(), 1u);

  // Ends in a three-byte UTF-8 character cut off after two bytes. The lines before it are well
  // formed, yet none of them may take effect: the file is refused as a whole.
  write_bytes(app.cfg_path, "Add>{a}~{/a}\nAutoOpen>[a]~[x]\nSetToolBarColor>{#123}\n\xE4\xB8\n");
  const ParseOutcome outcome = config_parser(app.cfg_path, app.targets());
  EXPECT_TRUE(app.book_list().empty());
  EXPECT_TRUE(app.schedules().empty());
  // The default colour, which shows that the SetToolBarColor line before the broken bytes was not
  // applied.
  EXPECT_EQ(app.themes.tool_bar_color, "#ffe05e");
  EXPECT_EQ(app.config_parer_logs, report) << "the previous report stays";
  EXPECT_EQ(outcome.kind, ParseOutcome::Kind::unreadable);
  EXPECT_FALSE(outcome.failure.empty());
}

TEST(ConfigParser, MissingFileIsCreatedWithTheHeader) {
  TempDir dir;
  App app(dir.path() / "config.ini");
  const ParseOutcome outcome = config_parser(app.cfg_path, app.targets());
  // The new file holds just the header text, whose lines are all skipped by the parse, so the
  // outcome is the same as for an existing file without commands.
  EXPECT_EQ(read_bytes(app.cfg_path), data());
  EXPECT_EQ(std::count(data().begin(), data().end(), '\n'), 19);
  EXPECT_EQ(outcome.kind, ParseOutcome::Kind::parsed);
  EXPECT_FALSE(outcome.lines_rejected);
  EXPECT_EQ(app.config_parer_logs, kHead);
}

TEST(ConfigParser, FileThatCannotBeCreated) {
  TempDir dir;
  // The parent folder does not exist, so the file can be neither read nor created.
  App app(dir.path() / "missing" / "config.ini");
  // Present beforehand to show that the books are emptied even when the parse gets no file.
  app.books.add_book_to_book_dict("old", "/old");
  ParseOutcome outcome;
  const Lines log = logged_lines([&] { outcome = config_parser(app.cfg_path, app.targets()); });
  EXPECT_TRUE(app.book_list().empty());
  EXPECT_FALSE(app.config_parer_logs.has_value());
  // Guards log[1]: the reset line comes first and the failure second.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].starts_with("[err]建立設定檔時發生錯誤。 ")) << log[1];
  EXPECT_EQ(outcome.kind, ParseOutcome::Kind::not_created);
}

// Opening a FIFO for reading normally blocks until a writer opens it, and /dev/zero never reaches
// an end. Both must give a read error instead, with the old books gone.
TEST(ConfigParser, AFifoOrADeviceIsAReadErrorAtOnce) {
  for (const char* kind : {"fifo", "/dev/zero"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    App app(dir.path() / "config.ini");
    // Compares the text; comparing the two const char pointers would compare addresses.
    if (std::string_view(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(app.cfg_path.c_str(), 0600), 0);
    } else {
      // The device is reached through a link, as creating a device node needs special rights.
      fs::create_symlink(kind, app.cfg_path);
    }
    app.books.add_book_to_book_dict("old", "/old");
    // A read that waited for a writer or read on without end would not
    // come back.
    const ParseOutcome outcome = config_parser(app.cfg_path, app.targets());
    EXPECT_TRUE(app.book_list().empty());
    EXPECT_EQ(outcome.kind, ParseOutcome::Kind::unreadable);
    EXPECT_TRUE(outcome.failure.starts_with(app.cfg_path.string())) << outcome.failure;
    // Nothing was replaced or created in its place.
    EXPECT_EQ(fs::is_symlink(app.cfg_path), std::string_view(kind) != "fifo");
  }
}

TEST(ConfigParser, ALinkToNothingGetsItsTargetCreated) {
  TempDir dir;
  // Only the folder is made. The link's relative target is looked up from the link's own folder,
  // where the file is still missing.
  fs::create_directories(dir.path() / "dotfiles");
  App app(dir.path() / "config.ini");
  fs::create_symlink("dotfiles/folio.ini", app.cfg_path);
  const ParseOutcome outcome = config_parser(app.cfg_path, app.targets());
  EXPECT_EQ(outcome.kind, ParseOutcome::Kind::parsed);
  EXPECT_FALSE(outcome.lines_rejected);
  // Replacing the link with a regular file would also give a readable config, so this checks that
  // the link itself survived.
  EXPECT_TRUE(fs::is_symlink(app.cfg_path));
  EXPECT_EQ(read_bytes(dir.path() / "dotfiles" / "folio.ini"), data());
}

TEST(ConfigParser, EachParseLogsOneLinePerColourThatCannotBeShown) {
  TempDir dir;
  App app(dir.path() / "config.ini");
  std::vector<std::string> asked;
  // A simple rule in place of a real colour check: whatever begins with "#" counts as valid, so
  // the empty value and the names are not.
  app.colour_is_valid = [&](const std::string& colour) {
    asked.push_back(colour);
    return colour.starts_with("#");
  };
  const ParseTargets targets = app.targets();
  // Three unusable colours but two log lines: the later SetMainOptionsColor line wins, so
  // "nocolour" is never the value reported.
  write_bytes(app.cfg_path, "SetToolBarColor>{}\nSetMainOptionsColor>{nocolour}\nSetMainOptionsColor>{rose}\n");
  const Lines first = logged_lines([&] { config_parser(app.cfg_path, targets); });
  EXPECT_EQ(first, (Lines{"[CFGParser]已重置OpenBook書籍列表和排程表",
                          "[CFGParser]SetToolBarColor 的顏色 \"\" 無效，改用預設顏色 #ffe05e",
                          "[CFGParser]SetMainOptionsColor 的顏色 \"rose\" 無效，改用預設顏色 #fff8db"}));
  // The values stay as the file gives them; the repaint puts the default in
  // their place.
  EXPECT_EQ(app.themes.tool_bar_color, "");
  // The name stays in the theme values although the log speaks of the default colour.
  EXPECT_EQ(app.themes.main_options_background_color, "rose");
  EXPECT_EQ(asked.size(), 3u);
  // The next parse reports them again, once each.
  EXPECT_EQ(logged_lines([&] { config_parser(app.cfg_path, targets); }).size(), 3u);
  write_bytes(app.cfg_path, "SetToolBarColor>{#123}\nSetMainOptionsColor>{#abc}\n");
  // With usable colours only the reset line is left.
  EXPECT_EQ(logged_lines([&] { config_parser(app.cfg_path, targets); }).size(), 1u);
}

// The reader hands what it reads to what its caller gives it, whatever that
// keeps: here a table that records the books it is handed and refuses one,
// and a setter that records the theme values.
TEST(ConfigParser, HandsWhatItReadsToTheTargetsItIsGiven) {
  // Copies each name and value into its own strings, so it has no need of the text that the views
  // point into and keep_text can do nothing.
  struct Table : BookTable {
    Books books;
    void keep_text(std::shared_ptr<const void>, std::string_view, std::size_t) override {}
    bool add_book(std::string_view name, std::string_view value, std::string& log_block) override {
      // Returns before adding or logging, so a refusal leaves no trace in the table's own lines.
      if (name == "refused") return false;
      books.emplace_back(name, value);
      log_block += "took " + std::string(name) + "\n";
      return true;
    }
    // Writes the log lines again for a table that is handed over a second time. The text must
    // match what add_book appends, or a repeated parse would log differently.
    void write_added_lines(const std::function<void(std::string_view)>& write) const override {
      for (const auto& book : books) write("took " + book.first + "\n");
    }
  };
  struct Sink : BookSink {
    // Records every hand-over in order, null ones included; the index checks below count on this.
    std::vector<std::shared_ptr<const BookTable>> taken;
    std::shared_ptr<BookTable> new_book_table() const override { return std::make_shared<Table>(); }
    void take_books(std::shared_ptr<const BookTable> books) override { taken.push_back(std::move(books)); }
  };
  // A null table reads as no books. The cast to a reference throws if the table is of another
  // type, which fails the test.
  const auto books_of = [](const std::shared_ptr<const BookTable>& table) {
    return table ? dynamic_cast<const Table&>(*table).books : Books{};
  };

  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  Sink sink;
  std::vector<ThemeLines> themes;
  AutoOpenList auto_open_list;
  std::optional<std::string> report;
  // The setter receives all theme lines of a file in one call, so `themes` grows by one for each
  // parse that applies them.
  const ParseTargets targets{sink, [&](const ThemeLines& lines) { themes.push_back(lines); }, auto_open_list, report};

  write_bytes(cfg, "add>{\"a\"}~{'/a'}\nSetToolBarColor>{#111}\nAutoOpen>[a]~[x]\nSetToolBarColor>{\"#222\"}\n"
                   "ADD>{b}~{url=https://b}\nSetBackground>{/w.png}\n");
  EXPECT_EQ(logged_lines([&] { config_parser(cfg, targets); }),
            (Lines{"[CFGParser]已重置OpenBook書籍列表和排程表", "took a", "took b"}));
  ASSERT_EQ(sink.taken.size(), 1u);
  EXPECT_EQ(books_of(sink.taken[0]), (Books{{"a", "/a"}, {"b", "url=https://b"}}));
  ASSERT_EQ(themes.size(), 1u);
  // Of the two SetToolBarColor lines the later one is handed on, without its quotation marks. The
  // fields not named here must be as in a new ThemeLines.
  EXPECT_EQ(themes[0], (ThemeLines{.wallpaper = "/w.png", .tool_bar_color = "#222"}));
  EXPECT_EQ(*auto_open_list.get(), Lines{"AutoOpen>[a]~[x]"});
  EXPECT_EQ(report, kHead);

  // An unchanged file whose books were all taken hands the same table again,
  // with the same log lines.
  write_bytes(cfg, "Add>{a}~{/a}\nAdd>{b}~{/b}\nSetMainOptionsColor>{#333}\n");
  // Lets the file's times fall behind the clock, so that the parses below see a file that has
  // settled.
  wait_until_file_times_pass(cfg);
  config_parser(cfg, targets);
  EXPECT_EQ(logged_lines([&] { config_parser(cfg, targets); }),
            (Lines{"[CFGParser]已重置OpenBook書籍列表和排程表", "took a", "took b"}));
  ASSERT_EQ(sink.taken.size(), 3u);
  // Compares pointers, not contents: the second parse must hand over the very same table.
  EXPECT_EQ(sink.taken[2], sink.taken[1]);
  EXPECT_EQ(books_of(sink.taken[2]), (Books{{"a", "/a"}, {"b", "/b"}}));
  EXPECT_EQ(themes.back(), ThemeLines{.main_options_color = "#333"});

  // A book the table refuses makes the next parse read the file again.
  write_bytes(cfg, "Add>{a}~{/a}\nAdd>{refused}~{/r}\n");
  wait_until_file_times_pass(cfg);
  config_parser(cfg, targets);
  config_parser(cfg, targets);
  ASSERT_EQ(sink.taken.size(), 5u);
  // The table with the refused book is not handed over again; the second parse filled a new one.
  EXPECT_NE(sink.taken[4], sink.taken[3]);

  // A file that cannot be read hands no books and sets no theme value.
  write_bytes(cfg, "Add>{a}~{/a}\n\xFF\n");
  // Taken before the failing parse, so the check at the end shows that the setter was not called.
  const std::size_t theme_calls = themes.size();
  EXPECT_EQ(config_parser(cfg, targets).kind, ParseOutcome::Kind::unreadable);
  ASSERT_EQ(sink.taken.size(), 6u);
  // A failed read still calls take_books, with null, which is how the receiver learns that there
  // are no books now.
  EXPECT_EQ(sink.taken[5], nullptr);
  EXPECT_EQ(themes.size(), theme_calls);
}

}  // namespace
}  // namespace folio::config
