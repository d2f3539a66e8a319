/*
 * Checks the book registry at three levels: the value of one entry, the ordered dictionary in
 * memory, and the operations that keep that dictionary and config.ini in step. Most file tests are
 * tables of FileCase rows, which run_cases plays one by one in a fresh folder, comparing result,
 * books, file bytes and log lines. The rows also pin down what stays behind when a step fails,
 * because memory and file are changed one after the other and can then differ. The BookLines tests
 * close the circle by parsing the file again after an operation, and the thread tests cover shared
 * and replaced dictionaries.
 */
#include "books/core/book_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/config_parser.h"
#include "config/header.h"
#include "support/config_files.h"
#include "support/parser_state.h"

namespace folio::books {
namespace {

namespace fs = std::filesystem;
using namespace folio::testing;
using Lines = std::vector<std::string>;
using Books = std::vector<std::pair<std::string, std::string>>;  // name, book value

// The byte FF occurs in no valid UTF-8 text, so reading this file fails as a whole although its
// first line is a good book line.
const std::string kBadUtf8 = "Add>{a}~{b}\n\xFF\n";
const std::string kUnreadable =
    "[warn]書籍名稱和執行檔案路徑寫入設定檔後無法原樣讀回(不能包含引號，執行檔案路徑不能包含\"}~{\")";

// Keeps the dictionary's order, so comparing the result checks the order of the books as well as
// their names and values.
Books books_of(const BookRegistry& r) {
  Books out;
  for (const auto& [name, entry] : r.books_dict()) out.emplace_back(name, entry.book_value());
  return out;
}

// Adds through the registry's own method, which writes log lines. Callers therefore fill before
// they start to collect a log.
void fill(BookRegistry& r, const Books& books) {
  for (const auto& [name, value] : books) r.add_book_to_book_dict(name, value);
}

TEST(BookEntry, ReadsAndWritesBookValues) {
  struct Case {
    std::string value;
    bool url;
    std::string text;      // path or address held
    std::string written;   // book value written back
  };
  const std::vector<Case> cases = {
      {"C:/games/a.exe", false, "C:/games/a.exe", "C:/games/a.exe"},
      {"https://example.org", false, "https://example.org", "https://example.org"},
      {"url=https://example.org", true, "https://example.org", "url=https://example.org"},
      {"url=https://a.org/?url=b", true, "https://a.org/?b", "url=https://a.org/?b"},
      {"URL=https://a.org", true, "https://a.org", "url=https://a.org"},
      {"uRl=x", true, "x", "url=x"},
      {"url", false, "url", "url"},
      {"/home/u/url=x", false, "/home/u/url=x", "/home/u/url=x"},
  };
  for (const auto& c : cases) {
    const BookEntry e = BookEntry::from_book_value(c.value);
    // An entry is either an address or a path: one of the two accessors gives a null pointer and
    // the other the text.
    EXPECT_EQ(e.url() != nullptr, c.url) << c.value;
    EXPECT_EQ(e.exec_path() != nullptr, !c.url) << c.value;
    EXPECT_EQ(c.url ? *e.url() : *e.exec_path(), c.text) << c.value;
    EXPECT_EQ(e.book_value(), c.written) << c.value;
  }
}

TEST(BookRegistryMemory, AddRefusesEmptyDuplicateAndUnstorableBooks) {
  struct Case {
    std::string name, value;
    bool result;
    Lines log;
  };
  // A book is stored as Add>{name}~{value}, so whatever would not read back the same is refused.
  // The separator may stand in a name but not in a value: Add>{v}~{w}~{/a} still gives the name
  // "v}~{w" and the value "/a", while a value "/a}~{b" would lose its first part to the name. A
  // name of blanks is allowed; only the empty one is refused.
  const std::vector<Case> cases = {
      {"b", "/x", true, {"[OpenBook]Book name \"b\" added to books dict!"}},
      {"a", "/other", false, {"[err]書籍 a 已存在，已取消加入至映射表工作"}},
      {"", "/x", false, {"[warn]書籍名稱不能是None或空字串", "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"c", "", false,
       {"[warn]書籍執行檔案路徑不能是None或空字串", "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"d>e", "/x", false,
       {"[warn]書籍名稱和執行檔案路徑不能包含換行或\">\"", "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"d", "/x\nAdd>{e}~{f}", false,
       {"[warn]書籍名稱和執行檔案路徑不能包含換行或\">\"", "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"d\r", "/x", false,
       {"[warn]書籍名稱和執行檔案路徑不能包含換行或\">\"", "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"  ", "/x", true, {"[OpenBook]Book name \"  \" added to books dict!"}},
      {"setup\xFFx", "/sub/setup\xFFx.exe", false,
       {"[warn]書籍名稱和執行檔案路徑必須是有效的UTF-8文字", "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"q", "/big5/\xB0\xAE.exe", false,
       {"[warn]書籍名稱和執行檔案路徑必須是有效的UTF-8文字", "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"\"q\"", "/q", false, {kUnreadable, "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"Tom's", "/home/tom/Tom's game.exe", false, {kUnreadable, "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"v", "/a}~{b", false, {kUnreadable, "[err]書籍資訊檢查不通過，已取消加入至映射表工作"}},
      {"v}~{w", "/a", true, {"[OpenBook]Book name \"v}~{w\" added to books dict!"}},  // reads back whole
  };
  for (const auto& c : cases) {
    // A new registry for each row keeps the rows independent. The file does not exist, which does
    // not matter because these operations work on memory alone.
    BookRegistry r("/nonexistent/config.ini");
    r.add_book_to_book_dict("a", "/a");
    bool result = false;
    const Lines log = logged_lines([&] { result = r.add_book_to_book_dict(c.name, c.value); });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
    // A refused book must leave the dictionary as it was, and an accepted one goes behind the
    // existing "a".
    Books expected = {{"a", "/a"}};
    if (c.result) expected.emplace_back(c.name, c.value);
    EXPECT_EQ(books_of(r), expected) << c.name;
  }
}

TEST(BookRegistryMemory, LookUpCountDeleteAndRestore) {
  BookRegistry r("/nonexistent/config.ini");
  // "web" and "Web" are two books: names are compared exactly, with letter case and trailing
  // blanks counting.
  fill(r, {{"a", "/a"}, {"web", "url=https://x.org"}, {"Web", "/w"}});
  r.set_selected_book_name("a");
  EXPECT_EQ(r.get_length_of_books(), 3u);
  EXPECT_TRUE(r.check_if_book_exist("web"));
  EXPECT_FALSE(r.check_if_book_exist("WEB"));
  EXPECT_FALSE(r.check_if_book_exist("a "));

  Lines log = logged_lines([&] {
    EXPECT_EQ(r.get_book_value("web"), (std::pair<bool, std::optional<std::string>>{true, "url=https://x.org"}));
  });
  EXPECT_TRUE(log.empty());
  log = logged_lines([&] {
    EXPECT_EQ(r.get_book_value("none"), (std::pair<bool, std::optional<std::string>>{false, std::nullopt}));
  });
  EXPECT_EQ(log, Lines{"[err]書籍 none 不存在"});

  EXPECT_TRUE(r.del_book_from_book_dict("a"));
  EXPECT_FALSE(r.del_book_from_book_dict("a"));
  // A name that was deleted and added again goes to the end; it does not return to its old place.
  r.add_book_to_book_dict("a", "/a2");
  EXPECT_EQ(books_of(r), (Books{{"web", "url=https://x.org"}, {"Web", "/w"}, {"a", "/a2"}}));
  // Empties the dictionary but leaves the selected name, which may then name a book that is no
  // longer there.
  r.restore_books_dict();
  EXPECT_EQ(r.get_length_of_books(), 0u);
  EXPECT_EQ(r.selected_book_name(), "a");
}

// Runs the dictionary beside a plain vector of names that gets the same changes, so that order and
// lookup can be compared after many removals. Of 3000 names every third is taken, which leaves
// 2000, and the return of "書0" makes 2001.
TEST(BooksDict, KeepsOrderAndFindsEveryNameThroughInsertsAndRemovals) {
  BooksDict d;
  std::vector<std::string> order;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "書" + std::to_string(i);
    ASSERT_TRUE(d.insert_last(name, BookEntry::from_exec_path("/" + std::to_string(i))));
    order.push_back(name);
  }
  // A name already present is refused and its entry stays; the path of "書7" is checked again
  // further down.
  EXPECT_FALSE(d.insert_last("書7", BookEntry::from_exec_path("/other")));
  for (int i = 0; i < 3000; i += 3) {
    const auto taken = d.take("書" + std::to_string(i));
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken->exec_path(), "/" + std::to_string(i));
    std::erase(order, "書" + std::to_string(i));
  }
  EXPECT_FALSE(d.take("書0").has_value());
  ASSERT_TRUE(d.insert_last("書0", BookEntry::from_url("again")));
  order.push_back("書0");
  EXPECT_EQ(d.names(), order);
  for (int i = 0; i < 3000; ++i) {
    const BookView* e = d.find("書" + std::to_string(i));
    // Mirrors the removals: multiples of three are gone, except 0, which was put back. Its entry
    // is now an address, so the path check below leaves it out.
    const bool present = i == 0 || i % 3 != 0;
    ASSERT_EQ(e != nullptr, present) << i;
    if (i != 0 && present) {
      EXPECT_EQ(*e->exec_path(), "/" + std::to_string(i));
    }
  }
  EXPECT_EQ(*d.find("書0")->url(), "again");
  // The copy is taken before clear(), and has to keep both its order and its lookup afterwards.
  const BooksDict copy = d;
  d.clear();
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(d.find("書1"), nullptr);
  EXPECT_EQ(copy.names(), order);
  EXPECT_NE(copy.find("書1"), nullptr);
}

TEST(BooksDict, ViewsTheTextsItKeepsAndCopiesAnyOther) {
  // One text holds name and path side by side: the first 11 characters are the name "a book name"
  // and the rest is the path.
  auto text = std::make_shared<std::string>("a book name/a/path/of/its/own.exe");
  const std::string_view kept = *text;
  BooksDict d;
  // From here the dictionary shares ownership of the text, so views that lie inside it can be
  // stored without copying their characters. The pointer comparison below shows this, as the path
  // starts 11 characters into the very same buffer.
  d.keep_text(text, kept);
  ASSERT_TRUE(d.insert_last(kept.substr(0, 11), BookView::exec_path_of(kept.substr(11))));
  EXPECT_EQ(d.find("a book name")->exec_path()->data(), text->data() + 11) << "no copy of a kept text";
  {
    std::string name = "a name from elsewhere";
    std::string address = "https://example.org/from/elsewhere";
    ASSERT_TRUE(d.insert_last(name, BookView::url_of(address)));
    ASSERT_FALSE(d.insert_last(kept.substr(0, 11), BookView::url_of(address)));
    // Overwrites the caller's strings while they still exist. If the dictionary had stored views
    // of them instead of copies, the names and addresses compared below would read as rows of x.
    name.assign(name.size(), 'x');
    address.assign(address.size(), 'x');
  }
  const BooksDict copy = d;
  // Drops the test's own hold on the text, and clear() then empties the original. The copy must
  // keep the text alive by itself, or its views would dangle.
  text.reset();
  d.clear();
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(copy.names(), (std::vector<std::string>{"a book name", "a name from elsewhere"}));
  EXPECT_EQ(*copy.find("a book name")->exec_path(), "/a/path/of/its/own.exe");
  EXPECT_EQ(*copy.find("a name from elsewhere")->url(), "https://example.org/from/elsewhere");
  EXPECT_EQ(copy.find("a book name")->entry(), BookEntry::from_exec_path("/a/path/of/its/own.exe"));
}

// A copy is cheap because it shares the table, and the first change to either side gives the
// changed one a table of its own. Equal addresses from find() show sharing and different ones show
// the split.
TEST(BooksDict, CopiesShareTheTableUntilOneOfThemChanges) {
  BooksDict d;
  for (int i = 0; i < 100; ++i) d.insert_last("b" + std::to_string(i), BookEntry::from_exec_path("/" + std::to_string(i)));
  const std::vector<std::string> names = d.names();

  BooksDict copy = d;
  EXPECT_EQ(copy.find("b5"), d.find("b5")) << "a copy shares the table";
  ASSERT_TRUE(copy.insert_last("new", BookEntry::from_url("https://new")));
  EXPECT_NE(copy.find("b5"), d.find("b5"));
  EXPECT_EQ(d.names(), names);
  EXPECT_EQ(copy.size(), 101u);

  // Now the original changes while a copy exists: the copy must keep all 100 names, and the
  // original drops to 99.
  BooksDict second = d;
  ASSERT_TRUE(d.take("b0").has_value());
  EXPECT_EQ(second.names(), names) << "a change of the original leaves its copies";
  EXPECT_EQ(d.size(), 99u);

  // Clearing one sharer must leave the table of the other. `third` then also takes a kept text, in
  // which the first four characters are the name and "/kept" is the path.
  BooksDict third = second;
  second.clear();
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(third.names(), names);
  auto text = std::make_shared<std::string>("kept/kept");
  third.keep_text(text, *text);
  ASSERT_TRUE(third.insert_last(std::string_view(*text).substr(0, 4), BookView::exec_path_of(std::string_view(*text).substr(4))));
  EXPECT_EQ(third.find("kept")->exec_path()->data(), text->data() + 4);
  BooksDict fourth = d;
  // A refused insert into a sharing copy must not reach the original's entry, so "b1" still leads
  // to "/1".
  EXPECT_FALSE(fourth.insert_last("b1", BookEntry::from_exec_path("/other")));
  EXPECT_EQ(*d.find("b1")->exec_path(), "/1");
  EXPECT_EQ(copy.names().back(), "new");
}

// Both dictionaries share one table when the threads start, so the first removal on each side has
// to separate them while the other thread is working. `theirs` loses the even names and `d` the
// odd ones, leaving 500 each; a change that crossed over would show in the counts or the four
// lookups.
TEST(BooksDict, CopiesChangedOnTwoThreadsStayApart) {
  BooksDict d;
  for (int i = 0; i < 1000; ++i) d.insert_last("b" + std::to_string(i), BookEntry::from_exec_path("/"));
  BooksDict theirs = d;
  std::thread other([&] {
    for (int i = 0; i < 1000; i += 2) theirs.take("b" + std::to_string(i));
  });
  for (int i = 1; i < 1000; i += 2) d.take("b" + std::to_string(i));
  other.join();
  ASSERT_EQ(d.size(), 500u);
  ASSERT_EQ(theirs.size(), 500u);
  EXPECT_TRUE(d.contains("b0"));
  EXPECT_FALSE(d.contains("b1"));
  EXPECT_TRUE(theirs.contains("b1"));
  EXPECT_FALSE(theirs.contains("b0"));
}

// The state of one registry test: the file before, the books in memory
// before, and what both hold after the operation.
struct FileCase {
  std::string name;
  std::optional<std::string> before;  // none: no config.ini
  Books books;
  // Gets the filled registry and returns what the operation returned, which is compared with
  // `result`.
  std::function<bool(BookRegistry&)> op;
  bool result;
  Books books_after;
  std::optional<std::string> after;  // none: still no config.ini
  // The expected beginnings of the log lines, one for each line written; the number of lines must
  // match exactly.
  Lines log;
};

// Plays each row in a folder of its own. With `unwritable` set, the file can still be read but not
// updated, so a row reaches the write step and fails there.
void run_cases(const std::vector<FileCase>& cases, bool unwritable = false) {
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path cfg = unwritable ? unwritable_config(dir.path()) : dir.path() / "config.ini";
    if (c.before) write_bytes(cfg, *c.before);
    BookRegistry r(cfg);
    fill(r, c.books);
    // A name that belongs to no book in the tables. It must still be selected afterwards, as these
    // operations are not to touch the selection.
    r.set_selected_book_name("keep");
    // Starts as the opposite of what is expected, so the check cannot pass unless the operation
    // really assigned its result.
    bool result = !c.result;
    const Lines log = logged_lines([&] { result = c.op(r); });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(books_of(r), c.books_after) << c.name;
    if (c.after) {
      EXPECT_EQ(read_bytes(cfg), *c.after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(cfg)) << c.name;
    }
    // Failure lines end with the platform's description; compare their start.
    ASSERT_EQ(log.size(), c.log.size()) << c.name << ": " << ::testing::PrintToString(log);
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_TRUE(log[i].starts_with(c.log[i])) << c.name << ": " << log[i];
    EXPECT_EQ(r.selected_book_name(), "keep") << c.name;
    // The folder may hold config.ini and nothing else: one entry when a file is expected
    // afterwards, none otherwise.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), c.after ? 1 : 0)
        << c.name << ": no temporary file may stay";
  }
}

TEST(BookRegistryFile, AddBookToConfig) {
  // The operation captures copies of its arguments, since it runs later, when run_cases reaches
  // its row.
  const auto add = [](std::string n, std::string v) {
    return [n, v](BookRegistry& r) { return r.add_book_to_config(n, v); };
  };
  // Adding rewrites the whole file: lines are stripped, line ends become CRLF, blank lines and the
  // leading mark stay, and the new line goes last. Only a file that does not exist gets the
  // header; an empty one does not. This step does not look for duplicates, so "a" gets a second
  // line although memory and file already hold it. Refused books leave the bytes untouched.
  run_cases({
      {"no file: header then the line", std::nullopt, {}, add("a", "/a"), true, {},
       config::data() + crlf({"Add>{a}~{/a}"}), {"[info]新增 a 到配置檔案"}},
      {"empty file: the line alone", "", {}, add("a", "url=https://x"), true, {}, crlf({"Add>{a}~{url=https://x}"}),
       {"[info]新增 a 到配置檔案"}},
      {"blank lines kept, lines stripped, mark kept", kBom + "# h\n\n  Add>{a}~{/a} \n\n", {{"a", "/a"}},
       add("a", "/b"), true, {{"a", "/a"}}, crlf({kBom + "# h", "", "Add>{a}~{/a}", "", "Add>{a}~{/b}"}),
       {"[info]新增 a 到配置檔案"}},
      {"refused: empty value", "x\n", {}, add("a", ""), false, {}, "x\n",
       {"[warn]書籍執行檔案路徑不能是None或空字串", "[err]書籍資訊檢查不通過，已取消加入至設定檔工作"}},
      {"refused: a line break would inject a command", "x\n", {}, add("a", "/a}\nSetBackground>{/evil"), false, {},
       "x\n", {"[warn]書籍名稱和執行檔案路徑不能包含換行或\">\"", "[err]書籍資訊檢查不通過，已取消加入至設定檔工作"}},
      {"refused: an arrow", "x\n", {}, add("a>b", "/a"), false, {}, "x\n",
       {"[warn]書籍名稱和執行檔案路徑不能包含換行或\">\"", "[err]書籍資訊檢查不通過，已取消加入至設定檔工作"}},
      {"refused: a quotation mark would be read away", "x\n", {}, add("\"q\"", "/a"), false, {}, "x\n",
       {kUnreadable, "[err]書籍資訊檢查不通過，已取消加入至設定檔工作"}},
      {"refused: a path that is not UTF-8", "x\n", {}, add("a", "/sub/setup\xFFx.exe"), false, {}, "x\n",
       {"[warn]書籍名稱和執行檔案路徑必須是有效的UTF-8文字", "[err]書籍資訊檢查不通過，已取消加入至設定檔工作"}},
      {"refused: the value holds the separator", "x\n", {}, add("a", "b}~{c"), false, {}, "x\n",
       {kUnreadable, "[err]書籍資訊檢查不通過，已取消加入至設定檔工作"}},
      {"unreadable file", kBadUtf8, {}, add("a", "/a"), false, {}, kBadUtf8, {"[err]讀取設定檔時發生錯誤。 "}},
  });
  run_cases({{"unwritable file", "x\n", {}, add("a", "/a"), false, {}, "x\n", {"[err]更新設定檔時發生錯誤。 "}}},
            true);
}

TEST(BookRegistryFile, AddBookToConfigLetsAFailedCreationThrough) {
  TempDir dir;
  // The folder itself is missing, so config.ini cannot be created. This failure is thrown as an
  // exception, unlike a failed read or update of an existing file, which is logged and returned as
  // false.
  BookRegistry r(dir.path() / "missing" / "config.ini");
  EXPECT_THROW(r.add_book_to_config("a", "/a"), std::system_error);
  // The full process keeps the book it already put into memory.
  EXPECT_THROW(r.add_book_full_process("b", "/b"), std::system_error);
  // Memory is changed before the file and is not rolled back when the exception passes through.
  EXPECT_EQ(books_of(r), (Books{{"b", "/b"}}));
}

TEST(BookRegistryFile, DelBookFromConfigAndDeleteAllBook) {
  // Sets spellings the reader accepts as "a" beside lines that only look similar: a comment,
  // malformed Add lines, a quoted name and a schedule for the same book. The leading mark keeps
  // the first line from counting as an Add line, so even deleting everything leaves it.
  const std::string file = crlf({
      kBom + "Add>{bom}~{/m}",
      "# Add>{a}~{/c}",
      "Add>{a}~{/a1}",
      "",
      "Add>{b}~{/b}",
      "  Add>{a}~{/a2}  ",
      "Add>{broken",
      "Addendum",
      "add>{a}~{/small}",
      "Add>{\"q\"}~{/q}",
      "AutoOpen>[a]~[FORMAT-B=2024-01-01 10:00]",
  });
  const auto del = [](std::string n) { return [n](BookRegistry& r) { return r.del_book_from_config(n); }; };
  const Books memory = {{"a", "/a1"}, {"b", "/b"}};
  // The two deletions differ in what they clean up. Deleting one name also drops malformed lines
  // that begin with Add and leaves the books in memory alone. Deleting all keeps the malformed
  // lines and empties memory, but only after the file step has succeeded. Both drop blank lines.
  // Names are compared after quotation marks are removed, so {"q"} is q while {"q"x} is qx and
  // stays.
  run_cases({
      {"every line the reader reads as the name (small letters too), blank and malformed Add lines go", file,
       memory, del("a"), true, memory,
       crlf({kBom + "Add>{bom}~{/m}", "# Add>{a}~{/c}", "Add>{b}~{/b}", "Add>{\"q\"}~{/q}",
             "AutoOpen>[a]~[FORMAT-B=2024-01-01 10:00]"}),
       {}},
      {"a name without a line still rewrites", "Add>{b}~{/b}\n\nAddX\n", memory, del("zz"), true, memory,
       crlf({"Add>{b}~{/b}"}), {}},
      {"a quoted name is compared as the reader reads it", "Add>{\"q\"}~{/q}\nAdd>{\"q\"x}~{/qx}\n", {{"q", "/q"}},
       del("q"), true, {{"q", "/q"}}, crlf({"Add>{\"q\"x}~{/qx}"}), {}},
      {"no file", std::nullopt, memory, del("a"), false, memory, std::nullopt, {"[err]從設定檔刪除書籍失敗。 "}},
      {"delete all takes every line the reader takes as a book, small letters too, and keeps malformed ones", file,
       memory, [](BookRegistry& r) { return r.delete_all_book(); }, true, {},
       crlf({kBom + "Add>{bom}~{/m}", "# Add>{a}~{/c}", "Add>{broken", "Addendum",
             "AutoOpen>[a]~[FORMAT-B=2024-01-01 10:00]"}),
       {}},
      {"delete all without a file", std::nullopt, memory, [](BookRegistry& r) { return r.delete_all_book(); }, false,
       memory, std::nullopt, {"[err]從設定檔刪除所有書籍失敗。 "}},
      {"delete all on a bad file", kBadUtf8, memory, [](BookRegistry& r) { return r.delete_all_book(); }, false,
       memory, kBadUtf8, {"[err]從設定檔刪除所有書籍失敗。 "}},
  });
  // With a file that cannot be updated, neither operation changes memory, and the old line is
  // still in the file.
  run_cases({{"unwritable: delete", "Add>{a}~{/a}\n", memory, del("a"), false, memory, "Add>{a}~{/a}\n",
              {"[err]從設定檔刪除書籍失敗。 "}},
             {"unwritable: delete all", "Add>{a}~{/a}\n", memory, [](BookRegistry& r) { return r.delete_all_book(); },
              false, memory, "Add>{a}~{/a}\n", {"[err]從設定檔刪除所有書籍失敗。 "}}},
            true);
}

TEST(BookRegistryFile, FullProcesses) {
  const std::string file = crlf({"Add>{a}~{/a}", "Add>{b}~{/b}"});
  const Books memory = {{"a", "/a"}, {"b", "/b"}};
  const auto add = [](std::string n, std::string v) {
    return [n, v](BookRegistry& r) { return r.add_book_full_process(n, v); };
  };
  const auto del = [](std::string n) { return [n](BookRegistry& r) { return r.del_book_full_process(n); }; };
  // The full processes change memory first and the file second. When the file step fails, the
  // added book stays in memory and the deleted one stays gone, although the result is false. A
  // name that is taken, or is not a key, stops the process before the file is opened.
  run_cases({
      {"add", file, memory, add("c", "url=https://c"), true, {{"a", "/a"}, {"b", "/b"}, {"c", "url=https://c"}},
       file + crlf({"Add>{c}~{url=https://c}"}),
       {"[OpenBook]Book name \"c\" added to books dict!", "[info]新增 c 到配置檔案"}},
      {"add: existing name changes nothing", file, memory, add("a", "/x"), false, memory, file,
       {"[err]書籍 a 已存在，已取消加入至映射表工作"}},
      {"add: file step fails", kBadUtf8, memory, add("c", "/c"), false, {{"a", "/a"}, {"b", "/b"}, {"c", "/c"}},
       kBadUtf8, {"[OpenBook]Book name \"c\" added to books dict!", "[err]讀取設定檔時發生錯誤。 "}},
      {"del", file, memory, del("a"), true, {{"b", "/b"}}, crlf({"Add>{b}~{/b}"}), {}},
      {"del: not a key", file, memory, del("zz"), false, memory, file, {}},
      {"del: file step fails", kBadUtf8, memory, del("a"), false, {{"b", "/b"}}, kBadUtf8,
       {"[err]從設定檔刪除書籍失敗。 "}},
  });
}

// Adding many books at once leaves what adding them one after the other
// leaves: the same results, books, file and log lines, in the same order.
TEST(BookRegistryFile, AddingManyBooksAtOnceEndsAsAddingThemOneAfterTheOther) {
  // Mixes accepted books with different grounds for refusal: a name already taken, an empty name,
  // bytes that are not UTF-8, a quotation mark and an arrow. The last row repeats the name of the
  // first, so the batch must also notice duplicates within itself.
  const Books batch = {{"b", "/b"},          {"a", "/taken"},    {"c", "url=https://c"}, {"", "/empty"},
                       {"d\xFF", "/d\xFF"}, {"e'", "/e"},       {"f", "/f>g"},           {"新", "/新/書.exe"},
                       {"b", "/again"}};
  struct Case {
    std::string name;
    std::optional<std::string> before;
    bool unwritable = false;
  };
  const std::vector<Case> cases = {
      {"a file with a mark, blank lines and loose blanks", kBom + "# h\n\n  Add>{a}~{/a} \n\n"},
      {"no file: the header first", std::nullopt},
      {"an empty file", ""},
      {"a file that cannot be read", kBadUtf8},
      {"a file that cannot be written", "Add>{a}~{/a}\n", true},
  };
  for (const auto& c : cases) {
    // Each way of adding gets its own folder, so both start from the same state and leave files
    // that can be compared byte by byte.
    TempDir one_dir, many_dir;
    const auto cfg_in = [&](const TempDir& dir) {
      return c.unwritable ? unwritable_config(dir.path()) : dir.path() / "config.ini";
    };
    BookRegistry one(cfg_in(one_dir)), many(cfg_in(many_dir));
    for (BookRegistry* r : {&one, &many}) {
      // The file and the book "a" are in place before any log is collected, so only the adding
      // itself is compared.
      if (c.before) write_bytes(r->cfg_path(), *c.before);
      fill(*r, {{"a", "/a"}});
    }
    std::vector<bool> one_results, many_results;
    const Lines one_log = logged_lines([&] {
      for (const auto& [name, value] : batch) one_results.push_back(one.add_book_full_process(name, value));
    });
    const Lines many_log = logged_lines([&] { many_results = many.add_books_full_process(batch); });
    // Failure lines name the file; each folder stands as "<dir>".
    const auto in_any_folder = [](Lines log, const TempDir& dir) {
      for (std::string& line : log) {
        // Replaces each occurrence of the folder's path. The loop ends because the replacement
        // text does not contain the path it searches for.
        for (std::size_t at; (at = line.find(dir.path().string())) != std::string::npos;) {
          line.replace(at, dir.path().string().size(), "<dir>");
        }
      }
      return log;
    };
    EXPECT_EQ(many_results, one_results) << c.name;
    EXPECT_EQ(in_any_folder(many_log, many_dir), in_any_folder(one_log, one_dir)) << c.name;
    EXPECT_EQ(books_of(many), books_of(one)) << c.name;
    EXPECT_EQ(fs::exists(many.cfg_path()), fs::exists(one.cfg_path())) << c.name;
    EXPECT_EQ(read_bytes(many.cfg_path()), read_bytes(one.cfg_path())) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(many_dir.path()), fs::directory_iterator()),
              std::distance(fs::directory_iterator(one_dir.path()), fs::directory_iterator()))
        << c.name << ": no temporary file may stay";
  }
  // What a readable file ends with, spelled out once.
  TempDir dir;
  BookRegistry r(dir.path() / "config.ini");
  write_bytes(r.cfg_path(), "Add>{a}~{/a}\n");
  fill(r, {{"a", "/a"}});
  // Only "b", "c" and "新" are accepted, the first, third and eighth of nine. The second "b" is
  // refused because the first has already been added, and the file gets the three lines in batch
  // order.
  EXPECT_EQ(r.add_books_full_process(batch), (std::vector<bool>{true, false, true, false, false, false, false, true,
                                                                false}));
  EXPECT_EQ(read_bytes(r.cfg_path()),
            crlf({"Add>{a}~{/a}", "Add>{b}~{/b}", "Add>{c}~{url=https://c}", "Add>{新}~{/新/書.exe}"}));
}

TEST(BookRegistryFile, OverwriteBookValue) {
  const std::string file = crlf({"# h", "Add>{a}~{/a}", "", "Add>{b}~{/b}", "Add>{c}~{/c}", "SetToolBarColor>{#000}"});
  const Books memory = {{"a", "/a"}, {"b", "/b"}, {"c", "/c"}};
  const auto over = [](std::string n, std::string v) {
    return [n, v](BookRegistry& r) { return r.overwrite_book_value(n, v); };
  };
  // Replacing a value deletes the book and adds it again at the end, in memory and in the file,
  // and blank lines go with the rewrite. The new value is checked before anything is deleted, so a
  // refused one changes nothing. If the old line cannot be deleted from the file, the book is
  // already gone from memory and is not put back.
  run_cases({
      {"the first of three goes last, in memory and in the file", file, memory, over("a", "url=https://n"), true,
       {{"b", "/b"}, {"c", "/c"}, {"a", "url=https://n"}},
       crlf({"# h", "Add>{b}~{/b}", "Add>{c}~{/c}", "SetToolBarColor>{#000}", "Add>{a}~{url=https://n}"}),
       {"[OpenBook]Book name \"a\" added to books dict!", "[info]新增 a 到配置檔案"}},
      {"refused value", file, memory, over("a", ""), false, memory, file,
       {"[warn]書籍執行檔案路徑不能是None或空字串", "[err]書籍資訊檢查不通過，已取消覆寫原資料工作"}},
      {"refused: an arrow in the value", file, memory, over("a", "/x>y"), false, memory, file,
       {"[warn]書籍名稱和執行檔案路徑不能包含換行或\">\"", "[err]書籍資訊檢查不通過，已取消覆寫原資料工作"}},
      {"not a key: no log line", file, memory, over("zz", "/z"), false, memory, file, {}},
      {"the file cannot be read", kBadUtf8, memory, over("a", "/n"), false, {{"b", "/b"}, {"c", "/c"}}, kBadUtf8,
       {"[err]從設定檔刪除書籍失敗。 ", "[err]從設定檔刪除書籍失敗，已取消覆寫原資料工作。"}},
  });
  // The file is read and the old line taken out; writing the new line back
  // fails, and the file keeps its old line: the book cannot be lost from it.
  run_cases({{"the new value cannot be written back", file, memory, over("a", "/n"), false,
              {{"b", "/b"}, {"c", "/c"}, {"a", "/n"}}, file,
              {"[OpenBook]Book name \"a\" added to books dict!", "[err]更新設定檔時發生錯誤。 ",
               "[err]從設定檔寫回書籍新資料失敗，已取消覆寫原資料工作。"}}},
            true);
}

TEST(BookRegistryFile, RenameBook) {
  const std::string file = crlf({"Add>{a}~{/a}", "Add>{w}~{url=https://w}", "Add>{b}~{/b}"});
  const Books memory = {{"a", "/a"}, {"w", "url=https://w"}, {"b", "/b"}};
  const auto ren = [](std::string t, std::string n) {
    return [t, n](BookRegistry& r) { return r.rename_book(t, n); };
  };
  // The closing line shared by the refusals. It follows a line that names the ground, except when
  // the new name is already taken, where it stands alone.
  const Lines refused = {"[err]書籍資訊檢查不通過，已取消修改名稱工作"};
  // A rename moves the book to the end and keeps its value, including the "url=" that marks an
  // address. If the old line cannot be deleted, the old name is put back in memory, but at the
  // end: a, w, b becomes w, b, a. If only the writing of the new name fails, memory keeps the new
  // name while the file still has the old one.
  run_cases({
      {"a web book stays a web book", file, memory, ren("w", "新"), true,
       {{"a", "/a"}, {"b", "/b"}, {"新", "url=https://w"}},
       crlf({"Add>{a}~{/a}", "Add>{b}~{/b}", "Add>{新}~{url=https://w}"}), {"[info]新增 新 到配置檔案"}},
      {"empty target", file, memory, ren("", "x"), false, memory, file,
       {"[warn]書籍名稱不能是None或空字串", refused[0]}},
      {"target not a key", file, memory, ren("zz", "x"), false, memory, file,
       {"[err]指定書籍不存在，已取消修改名稱工作"}},
      {"new name with a line break", file, memory, ren("a", "x\ny"), false, memory, file,
       {"[warn]書籍名稱和執行檔案路徑不能包含換行或\">\"", refused[0]}},
      {"new name with a quotation mark", file, memory, ren("a", "x'y"), false, memory, file,
       {kUnreadable, refused[0]}},
      {"new name taken by another book", file, memory, ren("a", "b"), false, memory, file, refused},
      {"the old line cannot be deleted", kBadUtf8, memory, ren("a", "x"), false,
       {{"w", "url=https://w"}, {"b", "/b"}, {"a", "/a"}}, kBadUtf8,
       {"[err]從設定檔刪除書籍失敗。 ", "[err]從設定檔刪除舊名稱失敗，已復原所有操作"}},
      {"no file", std::nullopt, memory, ren("a", "x"), false, {{"w", "url=https://w"}, {"b", "/b"}, {"a", "/a"}},
       std::nullopt, {"[err]從設定檔刪除書籍失敗。 ", "[err]從設定檔刪除舊名稱失敗，已復原所有操作"}},
  });
  // The old line is taken out of what was read; writing the new name back
  // fails, and the file keeps the old line.
  run_cases({{"the new name cannot be written", file, memory, ren("a", "x"), false,
              {{"w", "url=https://w"}, {"b", "/b"}, {"x", "/a"}}, file,
              {"[err]更新設定檔時發生錯誤。 ", "[err]將新名稱更新至設定檔失敗，請嘗試刪除並更改名稱後再加入"}}},
            true);
}

// A delete, a rename, a replace and the delete of every book find a book's
// lines as the reader reads them: the command name in any case, the line
// stripped of white space, quotation marks removed from the name. Every line
// that the reader reads as the book goes, and none other, so the next parse
// gives exactly the books that the operation left in memory.
struct BookSpelling {
  std::string name;
  Lines lines;  // lines that the reader reads as the book "X", of value "/x" (the first)
};

// One operation on the book "X" and what it must leave behind. The test body treats the name
// "DeleteAll" specially, so that name has to stay in step with the check there.
struct BookOperation {
  std::string name;
  std::function<bool(BookRegistry&)> op;
  Lines appended;  // the lines appended after the kept ones
  Books books_after;
  Lines log;
};

// GoogleTest finds these by argument type and uses them to print a parameter by its name;
// otherwise it would print the bytes of the struct.
void PrintTo(const BookSpelling& spelling, std::ostream* out) { *out << spelling.name; }
void PrintTo(const BookOperation& operation, std::ostream* out) { *out << operation.name; }

// The parameter pairs one spelling with one operation, so seven spellings and four operations make
// 28 tests.
class BookLines : public ::testing::TestWithParam<std::tuple<BookSpelling, BookOperation>> {};

TEST_P(BookLines, AreFoundAsTheReaderReadsThem) {
  const auto& [spelling, operation] = GetParam();
  // Lines that the reader does not read as "X" (a comment, another name, a
  // name with a blank, an unknown command), and those it reads as other books.
  const Lines kept = {"# Add>{X}~{/comment}", "Add>{a}~{/a}", "Add>{x}~{/small name}",
                      "Add>{X }~{/blank in the name}", "ADD >{X}~{/blank before the arrow}",
                      "AutoOpen>[X]~[FORMAT-B=2024-01-01 10:00]"};
  // Puts the spelled lines after the second kept line, which makes "X" the second book read. The
  // kept lines that follow end in a bare line feed, so the file starts with mixed line ends and
  // must come out with CRLF throughout.
  std::string file = crlf({kept[0], kept[1]});
  for (const std::string& line : spelling.lines) file += line + "\r\n";
  for (std::size_t i = 2; i < kept.size(); ++i) file += kept[i] + "\n";

  TempDir dir;
  ParserState app(dir.path() / "config.ini");
  write_bytes(app.cfg_path, file);
  logged_lines([&] { config::config_parser(app.cfg_path, app.targets()); });
  // Makes sure that the reader takes the spelling as "X" with the value "/x" before anything is
  // changed. With two lines for the name, the first one counts. "x" and "X " are books of their
  // own, so a search that ignored case or blanks inside the braces would remove too much.
  ASSERT_EQ(app.book_list(), (Books{{"a", "/a"}, {"X", "/x"}, {"x", "/small name"}, {"X ", "/blank in the name"}}));

  bool result = false;
  const Lines log = logged_lines([&] { result = operation.op(app.books); });
  EXPECT_TRUE(result);
  EXPECT_EQ(log, operation.log);
  std::string after;
  for (const std::string& line : kept) {
    // Deleting everything also removes the other books' lines. The comment does not begin with
    // "Add>", nor does the line with a blank before its arrow, so both stay.
    if (operation.name != "DeleteAll" || !line.starts_with("Add>")) after += line + "\r\n";
  }
  for (const std::string& line : operation.appended) after += line + "\r\n";
  EXPECT_EQ(read_bytes(app.cfg_path), after);
  EXPECT_EQ(app.book_list(), operation.books_after);
  // The second parse starts from the file as the operation left it. A line overlooked there would
  // bring the book back and differ from the dictionary checked just above.
  logged_lines([&] { config::config_parser(app.cfg_path, app.targets()); });
  EXPECT_EQ(app.book_list(), operation.books_after) << "the next parse reads what the operation claimed";
}

// Crosses the spellings with the operations and names each test after both, as in
// QuotedName_Rename, so the names may hold only letters, digits and underscores. The mixed
// spelling surrounds its line with an ideographic space and a tab, and puts quotation marks into
// both name and value. Rename writes no line about adding to the dictionary, while Replace does.
INSTANTIATE_TEST_SUITE_P(
    Table, BookLines,
    ::testing::Combine(
        ::testing::Values(BookSpelling{"AsWritten", {"Add>{X}~{/x}"}}, BookSpelling{"SmallLetters", {"add>{X}~{/x}"}},
                          BookSpelling{"Capitals", {"ADD>{X}~{/x}"}},
                          BookSpelling{"QuotedName", {"Add>{\"X\"}~{/x}"}},
                          BookSpelling{"ApostrophesAroundTheName", {"Add>{'X'}~{/x}"}},
                          BookSpelling{"MixedCaseQuotedInWhiteSpace", {"\u3000 aDd>{X\"\"}~{\"/x\"}\t"}},
                          BookSpelling{"TwoLinesOfTheName", {"ADD>{X}~{/x}", "add>{\"X\"}~{/second}"}}),
        ::testing::Values(
            BookOperation{"Delete", [](BookRegistry& r) { return r.del_book_full_process("X"); }, {},
                          {{"a", "/a"}, {"x", "/small name"}, {"X ", "/blank in the name"}}, {}},
            BookOperation{"Rename", [](BookRegistry& r) { return r.rename_book("X", "Y"); }, {"Add>{Y}~{/x}"},
                          {{"a", "/a"}, {"x", "/small name"}, {"X ", "/blank in the name"}, {"Y", "/x"}},
                          {"[info]新增 Y 到配置檔案"}},
            BookOperation{"Replace", [](BookRegistry& r) { return r.overwrite_book_value("X", "/n"); },
                          {"Add>{X}~{/n}"},
                          {{"a", "/a"}, {"x", "/small name"}, {"X ", "/blank in the name"}, {"X", "/n"}},
                          {"[OpenBook]Book name \"X\" added to books dict!", "[info]新增 X 到配置檔案"}},
            BookOperation{"DeleteAll", [](BookRegistry& r) { return r.delete_all_book(); }, {}, {}, {}})),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name; });

TEST(BookRegistryThreads, ReadersGetWholeEntriesWhileTheDictionaryIsReplaced) {
  BookRegistry r("/nonexistent/config.ini");
  // Both dictionaries have the same 200 names but different values, so a snapshot that mixed them
  // would equal neither.
  BooksDict first, second;
  for (int i = 0; i < 200; ++i) {
    first.insert_last("book" + std::to_string(i), BookEntry::from_exec_path("/first/" + std::to_string(i)));
    second.insert_last("book" + std::to_string(i), BookEntry::from_url("https://second/" + std::to_string(i)));
  }
  std::atomic<bool> stop{false};
  // The reader only counts what goes wrong, and the expectation is checked on the test's own
  // thread after the join.
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      const BooksDict snapshot = r.books_dict();
      // An empty snapshot is allowed because the reader may run before the first replacement; the
      // same holds for a name that is not found below.
      if (!(snapshot.empty() || snapshot == first || snapshot == second)) ++bad;
      // Looks up one book without taking a snapshot. The entry must come whole from one dictionary
      // or the other, even if a replacement happens right after the lookup.
      if (auto e = r.find_book("book7"); e && e->view() != *first.find("book7") && e->view() != *second.find("book7")) ++bad;
    }
  });
  // Even rounds put in `second` and odd ones `first`, so each replacement really changes the
  // values under the reader.
  for (int i = 0; i < 300; ++i) r.replace_books_dict(i % 2 ? first : second);
  // Must be set before the join, since the reader loops until it sees it.
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace folio::books
