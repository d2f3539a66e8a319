// The book-management window, driven through the toolkit, with config.ini
// compared byte for byte after each change.
#include "books/edit_book.h"

#include <sys/stat.h>

#include <functional>

#include "support/book_windows.h"
#include "support/boxes.h"
#include "support/config_files.h"
#include "support/unprivileged.h"
#include "support/widgets.h"

namespace folio::books {
namespace {

namespace fs = std::filesystem;
using folio::testing::BoxSeen;
using folio::testing::crlf;
using folio::testing::read_bytes;
using folio::testing::write_bytes;
using tk::BoxAnswer;
using tk::BoxKind;
using tk::call;
using Rows = std::vector<std::string>;

const char* const kAddFailed = "加入書籍失敗! 請檢察是否已輸入書籍名稱和執行檔路徑。";
const BoxSeen kNotSelected{BoxKind::warning, "警告", "尚未選取書籍!"};
const BoxSeen kTooShort{BoxKind::error, "錯誤", "名字太短或已存在!"};

class EditBookTest : public folio::testing::BookWindowsTest {
 protected:
  // The file every case starts from: a header, a blank line, two books, a
  // theme line and a web book.
  const std::string initial_ = crlf({"# config", "", "Add>{a}~{/opt/a.exe}", "SetBackgroundColor>#ffffff",
                                     "Add>{b}~{/opt/b}", "Add>{web}~{url=https://example.org}"});

  void open_window(const fs::path& cfg) {
    registry_ = std::make_unique<BookRegistry>(cfg);
    reparse(*registry_);
    window_ = build_edit_book_window({.registry = *registry_,
                                      .owner = ".",
                                      .icon_path = (assets() / "edit_book.ico").string(),
                                      .reparse_quietly = [this] { reparse(*registry_); }});
    tk::process_pending();
    listbox_ = folio::testing::widgets_of_class(window_, "Listbox").at(0);
    const auto boxes = folio::testing::widgets_of_class(window_, "Text");
    name_box_ = boxes.at(0);
    path_box_ = boxes.at(1);
    tk::box_seam::clear();
  }
  void SetUp() override {
    BookWindowsTest::SetUp();
    write_bytes(cfg_path(), initial_);
    open_window(cfg_path());
  }

  Rows rows() const {
    Rows out;
    for (const auto& row : call({listbox_, "get", 0, "end"}).to_list()) out.push_back(row.str());
    return out;
  }
  Rows books() const { return registry_->books_dict().names(); }
  std::string file() const { return read_bytes(cfg_path()); }
  void select(int row) {
    call({listbox_, "selection", "clear", 0, "end"});
    call({listbox_, "selection", "set", row});
  }
  void type(const std::string& box, const std::string& text) {
    call({box, "delete", "1.0", "end"});
    call({box, "insert", "1.0", text});
  }
  // Presses a button and gives back the boxes it showed; the first box gets
  // `answer`, any later one OK.
  std::vector<BoxSeen> press(const std::string& label, BoxAnswer answer = BoxAnswer::ok) {
    return folio::testing::boxes_shown([&] {
      for (BoxAnswer a : {answer, BoxAnswer::ok, BoxAnswer::ok}) tk::box_seam::answer_next(a);
      folio::testing::invoke(folio::testing::widget_with_text(window_, label));
    });
  }
  // Presses "更改名稱" while a step types `typed` into the rename dialog and
  // closes it by its button, or by the window frame.
  std::vector<BoxSeen> rename(const std::string& typed, bool by_frame = false) {
    tk::post([typed, by_frame] {
      const auto tops = folio::testing::toplevels();
      const std::string dialog = tops.back();
      EXPECT_EQ(call({"wm", "title", dialog}).str(), "修改書籍名稱");
      const auto entries = folio::testing::widgets_of_class(dialog, "Entry");
      ASSERT_EQ(entries.size(), 1u);
      if (!typed.empty()) call({entries[0], "insert", "end", typed});
      if (by_frame) {
        call({"destroy", dialog});
      } else {
        folio::testing::invoke(folio::testing::widget_with_text(dialog, "修改"));
      }
    });
    return press("更改名稱");
  }

  std::unique_ptr<BookRegistry> registry_;
  std::string window_;
  std::string listbox_;
  std::string name_box_;
  std::string path_box_;
};

TEST_F(EditBookTest, ListsTheBooksOfMemoryWithTheirShownValues) {
  EXPECT_EQ(call({"wm", "title", window_}).str(), "管理書籍");
  EXPECT_EQ(call({"winfo", "width", window_}).to_int(), 1000);
  EXPECT_EQ(call({"winfo", "height", window_}).to_int(), 600);
  EXPECT_EQ(rows(), (Rows{"a > /opt/a.exe", "b > /opt/b", "web > https://example.org"}));
  // The buttons sit two by two.
  const struct {
    const char* text;
    int row, column;
  } grid[] = {{"刪除所有書籍", 0, 0}, {"更改名稱", 0, 1}, {"刪除書籍", 1, 0}, {"立即新增!", 1, 1}};
  for (const auto& g : grid) {
    const auto info = call({"grid", "info", folio::testing::widget_with_text(window_, g.text)}).to_list();
    EXPECT_EQ(info.at(5).str(), std::to_string(g.row)) << g.text;
    EXPECT_EQ(info.at(3).str(), std::to_string(g.column)) << g.text;
  }
}

TEST_F(EditBookTest, AddAppendsTheLineAndTheRowAndKeepsTheTexts) {
  type(name_box_, "new ");  // the trailing blank belongs to the name
  type(path_box_, "url=https://new.example");
  EXPECT_TRUE(press("立即新增!").empty());
  EXPECT_EQ(file(), initial_ + crlf({"Add>{new }~{url=https://new.example}"}));
  EXPECT_EQ(rows(), (Rows{"a > /opt/a.exe", "b > /opt/b", "web > https://example.org", "new  > https://new.example"}));
  EXPECT_EQ(books(), (Rows{"a", "b", "web", "new "}));
  EXPECT_EQ(call({name_box_, "get", "1.0", "end-1c"}).str(), "new ");
  EXPECT_EQ(call({path_box_, "get", "1.0", "end-1c"}).str(), "url=https://new.example");

  // The same texts again ask whether to replace; No changes nothing.
  const std::string before = file();
  const BoxSeen question{BoxKind::info, "資訊", "您要加入的書籍名稱已在書籍列表裡，需要使用新執行檔路徑替換原來的資料嗎?"};
  EXPECT_EQ(press("立即新增!", BoxAnswer::no), std::vector<BoxSeen>{question});
  EXPECT_EQ(file(), before);
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(EditBookTest, ReplacingMovesTheBookLastInListAndFile) {
  type(name_box_, "web");
  type(path_box_, "/usr/bin/web");
  const BoxSeen question{BoxKind::info, "資訊", "您要加入的書籍名稱已在書籍列表裡，需要使用新執行檔路徑替換原來的資料嗎?"};
  EXPECT_EQ(press("立即新增!", BoxAnswer::yes),
            (std::vector<BoxSeen>{question, {BoxKind::info, "資訊", "更新成功!\n"}}));
  EXPECT_EQ(file(), crlf({"# config", "Add>{a}~{/opt/a.exe}", "SetBackgroundColor>#ffffff", "Add>{b}~{/opt/b}",
                          "Add>{web}~{/usr/bin/web}"}));
  EXPECT_EQ(rows(), (Rows{"a > /opt/a.exe", "b > /opt/b", "web > /usr/bin/web"}));

  // Replacing the first book moves it last.
  type(name_box_, "a");
  type(path_box_, "/opt/a2");
  press("立即新增!", BoxAnswer::yes);
  EXPECT_EQ(rows(), (Rows{"b > /opt/b", "web > /usr/bin/web", "a > /opt/a2"}));
  EXPECT_EQ(books(), (Rows{"b", "web", "a"}));

  // An empty new path: the question, then the failure; the book keeps its value.
  const std::string before = file();
  type(path_box_, "");
  EXPECT_EQ(press("立即新增!", BoxAnswer::yes), (std::vector<BoxSeen>{question, {BoxKind::error, "錯誤", kAddFailed}}));
  EXPECT_EQ(file(), before);
  EXPECT_EQ(registry_->get_book_value("a").second, "/opt/a2");
}

TEST_F(EditBookTest, AddRefusalsShowTheError) {
  const struct {
    std::string name, path;
  } cases[] = {{"", "/x"},         {"x", ""},           {"two\nlines", "/x"}, {"x", "/a>b"},
               {"\"q\"", "/x"},    {"it's", "/x"},      {"x", "/home/u/it's.exe"}, {"x", "/a}~{b"}};
  for (const auto& c : cases) {
    type(name_box_, c.name);
    type(path_box_, c.path);
    EXPECT_EQ(press("立即新增!"), (std::vector<BoxSeen>{{BoxKind::error, "錯誤", kAddFailed}})) << c.name << c.path;
    EXPECT_EQ(file(), initial_) << c.name << c.path;
    EXPECT_EQ(rows().size(), 3u);
  }
  // A new value for a book that would not read back: the question, then the
  // same refusal; the book keeps its line.
  type(name_box_, "a");
  type(path_box_, "/opt/\"a\".exe");
  EXPECT_EQ(press("立即新增!", BoxAnswer::yes),
            (std::vector<BoxSeen>{{BoxKind::info, "資訊", "您要加入的書籍名稱已在書籍列表裡，需要使用新執行檔路徑替換原來的資料嗎?"},
                                  {BoxKind::error, "錯誤", kAddFailed}}));
  EXPECT_EQ(file(), initial_);
  EXPECT_EQ(registry_->get_book_value("a").second, "/opt/a.exe");
  // So is a new name that would not read back.
  select(0);
  EXPECT_EQ(rename("a'1"),
            (std::vector<BoxSeen>{{BoxKind::error, "錯誤", "嘗試修改書籍名稱失敗! 請嘗試刪除並更改名稱後再加入。"}}));
  EXPECT_EQ(file(), initial_);
  EXPECT_EQ(rows(), (Rows{"a > /opt/a.exe", "b > /opt/b", "web > https://example.org"}));
}

TEST_F(EditBookTest, RenameMovesTheBookLastAndKeepsItsValue) {
  select(2);
  EXPECT_EQ(rename("site"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "修改成功!"}}));
  EXPECT_EQ(file(), crlf({"# config", "Add>{a}~{/opt/a.exe}", "SetBackgroundColor>#ffffff", "Add>{b}~{/opt/b}",
                          "Add>{site}~{url=https://example.org}"}));
  EXPECT_EQ(rows(), (Rows{"a > /opt/a.exe", "b > /opt/b", "site > https://example.org"}));

  // Closing the dialog through its frame after typing renames as well.
  select(0);
  EXPECT_EQ(rename("first", true), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "修改成功!"}}));
  EXPECT_EQ(rows(), (Rows{"b > /opt/b", "site > https://example.org", "first > /opt/a.exe"}));
  EXPECT_EQ(books(), (Rows{"b", "site", "first"}));
}

TEST_F(EditBookTest, RenameRefusesEmptyAndTakenNames) {
  const struct {
    std::string typed;
    bool by_frame;
  } cases[] = {{"", false}, {"", true}, {"a", false}, {"b", false}};
  for (const auto& c : cases) {
    select(0);
    EXPECT_EQ(rename(c.typed, c.by_frame), std::vector<BoxSeen>{kTooShort}) << c.typed;
    EXPECT_EQ(file(), initial_);
  }
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(EditBookTest, DeleteActsAtOnceOnTheSelectedBook) {
  select(0);
  EXPECT_TRUE(press("刪除書籍").empty());
  EXPECT_EQ(file(), crlf({"# config", "SetBackgroundColor>#ffffff", "Add>{b}~{/opt/b}",
                          "Add>{web}~{url=https://example.org}"}));
  EXPECT_EQ(rows(), (Rows{"b > /opt/b", "web > https://example.org"}));
  EXPECT_EQ(books(), (Rows{"b", "web"}));
}

TEST_F(EditBookTest, NothingSelectedWarns) {
  for (const char* button : {"刪除書籍", "更改名稱"}) {
    std::vector<std::string> log;
    std::vector<BoxSeen> boxes;
    log = folio::testing::logged_lines([&] { boxes = press(button); });
    EXPECT_EQ(boxes, std::vector<BoxSeen>{kNotSelected});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("[warn]取得目前選取書籍失敗，可能是尚未選取導致。 ")) << log[0];
    EXPECT_EQ(file(), initial_);
  }
}

TEST_F(EditBookTest, DeleteAllKeepsEveryOtherLine) {
  EXPECT_EQ(press("刪除所有書籍"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "刪除所有書籍成功!"}}));
  EXPECT_EQ(file(), crlf({"# config", "SetBackgroundColor>#ffffff"}));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(books().empty());
  // Again, on an empty registry.
  EXPECT_EQ(press("刪除所有書籍"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "刪除所有書籍成功!"}}));
  // "刪除書籍" on the empty list warns.
  EXPECT_EQ(press("刪除書籍"), std::vector<BoxSeen>{kNotSelected});
}

// Every line that the reader takes as a book goes, whatever the case of its
// command or the blanks around it, so no book comes back at the next parse.
TEST_F(EditBookTest, DeleteAllTakesEveryLineTheReaderTakesAsABook) {
  write_bytes(cfg_path(), crlf({"# config", "add>{small}~{/s}", "\u3000ADD>{big}~{/b}\u001F", "Add>{broken",
                                "SetBackgroundColor>#ffffff", "aDd>{mixed}~{url=https://m}"}));
  open_window(cfg_path());
  EXPECT_EQ(books(), (Rows{"small", "big", "mixed"}));
  EXPECT_EQ(press("刪除所有書籍"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "刪除所有書籍成功!"}}));
  EXPECT_EQ(file(), crlf({"# config", "Add>{broken", "SetBackgroundColor>#ffffff"}));
  reparse(*registry_);
  EXPECT_TRUE(books().empty());
}

TEST_F(EditBookTest, DeleteAllFailureEmptiesOnlyTheList) {
  fs::remove(cfg_path());
  EXPECT_EQ(press("刪除所有書籍"), (std::vector<BoxSeen>{{BoxKind::error, "錯誤", "刪除所有書籍失敗!"}}));
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(books().size(), 3u);
  EXPECT_FALSE(fs::exists(cfg_path()));
}

TEST_F(EditBookTest, AFailedDeletionIsShown) {
  const fs::path unwritable = folio::testing::unwritable_config(root_);
  write_bytes(unwritable, initial_);
  call({"destroy", window_});
  open_window(unwritable);
  select(1);
  EXPECT_EQ(press("刪除書籍"), (std::vector<BoxSeen>{{BoxKind::error, "錯誤", "刪除書籍失敗!"}}));
  EXPECT_EQ(read_bytes(unwritable), initial_);
  EXPECT_EQ(rows(), (Rows{"a > /opt/a.exe", "web > https://example.org"}));
}

// A config.ini that its user may not write (as root, the window acts as the
// user nobody while it rewrites): every action that rewrites it shows its
// failure box, never its success box, and the file stays as it was.
TEST_F(EditBookTest, EveryRewriteOfAReadOnlyConfigShowsItsFailure) {
  // Nobody reaches the file, owns its folder and may not write the file.
  ASSERT_EQ(::chmod(desktop_.root().c_str(), 0711), 0);
  folio::testing::give_to_unprivileged_user(root_);
  folio::testing::give_to_unprivileged_user(cfg_path());
  ASSERT_EQ(::chmod(cfg_path().c_str(), 0444), 0);
  const BoxSeen question{BoxKind::info, "資訊", "您要加入的書籍名稱已在書籍列表裡，需要使用新執行檔路徑替換原來的資料嗎?"};
  const struct {
    const char* what;
    std::function<std::vector<BoxSeen>()> act;
    std::vector<BoxSeen> boxes;
  } cases[] = {
      {"add",
       [&] {
         type(name_box_, "new");
         type(path_box_, "/opt/new");
         return press("立即新增!");
       },
       {{BoxKind::error, "錯誤", kAddFailed}}},
      {"replace",
       [&] {
         type(name_box_, "web");
         type(path_box_, "/usr/bin/web");
         return press("立即新增!", BoxAnswer::yes);
       },
       {question, {BoxKind::error, "錯誤", kAddFailed}}},
      {"rename",
       [&] {
         select(0);
         return rename("first");
       },
       {{BoxKind::error, "錯誤", "嘗試修改書籍名稱失敗! 請嘗試刪除並更改名稱後再加入。"}}},
      {"delete",
       [&] {
         select(1);
         return press("刪除書籍");
       },
       {{BoxKind::error, "錯誤", "刪除書籍失敗!"}}},
      {"delete all", [&] { return press("刪除所有書籍"); }, {{BoxKind::error, "錯誤", "刪除所有書籍失敗!"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A window of its own, on the registry as the file has it.
    call({"destroy", window_});
    open_window(cfg_path());
    std::vector<BoxSeen> boxes;
    {
      folio::testing::Unprivileged as_user;
      boxes = c.act();
    }
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(file(), initial_);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2) << "a temporary file stayed";
  }
}

TEST_F(EditBookTest, RowsThatNoLongerNameTheirBookAreRefreshedNotActedOn) {
  // Each time, another window deletes the first book behind this one's back,
  // and the user acts on the second row: first a row that shows another
  // book than the one at its position, then a row beyond the last book.
  const struct {
    const char* button;
    const char* deleted;
    Rows after;
  } cases[] = {
      {"刪除書籍", "a", {"b > /opt/b", "web > https://example.org"}},
      {"更改名稱", "b", {"web > https://example.org"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(registry_->del_book_full_process(c.deleted));
    const std::string before = file();
    select(1);
    EXPECT_TRUE(press(c.button).empty()) << c.button;
    EXPECT_EQ(rows(), c.after) << c.button;
    EXPECT_EQ(file(), before) << c.button;
    EXPECT_EQ(books().size(), c.after.size()) << c.button;
  }
}

TEST_F(EditBookTest, AManyBookListFillsOverSeveralTurnsAndActionsWaitForAllRows) {
  // Enough books that the list cannot take them all in one turn.
  constexpr int kBooks = 60000;
  std::string text;
  Rows expected;
  for (int i = 0; i < kBooks; ++i) {
    const std::string n = std::to_string(i);
    text += "Add>{book " + n + "}~{/opt/games/game " + n + "/start}\r\n";
    expected.push_back("book " + n + " > /opt/games/game " + n + "/start");
  }
  write_bytes(cfg_path(), text);

  // The window shows the first rows at once and takes the others as the
  // event loop turns, in order.
  registry_ = std::make_unique<BookRegistry>(cfg_path());
  reparse(*registry_);
  window_ = build_edit_book_window({.registry = *registry_,
                                    .owner = ".",
                                    .icon_path = (assets() / "edit_book.ico").string(),
                                    .reparse_quietly = [] {}});
  listbox_ = folio::testing::widgets_of_class(window_, "Listbox").at(0);
  const int at_once = call({listbox_, "size"}).to_int();
  EXPECT_GT(at_once, 0);
  EXPECT_LT(at_once, kBooks);
  tk::run_until([&] { return call({listbox_, "size"}).to_int() == kBooks; });
  EXPECT_EQ(rows(), expected);

  // An action taken before the last rows came acts on the whole list: the
  // first row deleted, every other row is there, in order.
  const std::string second = build_edit_book_window({.registry = *registry_,
                                                     .owner = ".",
                                                     .icon_path = (assets() / "edit_book.ico").string(),
                                                     .reparse_quietly = [] {}});
  const std::string list = folio::testing::widgets_of_class(second, "Listbox").at(0);
  ASSERT_LT(call({list, "size"}).to_int(), kBooks);
  call({list, "selection", "set", 0});
  const auto boxes = folio::testing::boxes_shown([&] {
    folio::testing::invoke(folio::testing::widget_with_text(second, "刪除書籍"));
  });
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(registry_->check_if_book_exist("book 0"));
  EXPECT_EQ(call({list, "size"}).to_int(), kBooks - 1);
  tk::process_pending();
  EXPECT_EQ(call({list, "size"}).to_int(), kBooks - 1);
  EXPECT_EQ(call({list, "get", 0}).str(), expected[1]);
  EXPECT_EQ(call({list, "get", "end"}).str(), expected.back());
}

}  // namespace
}  // namespace folio::books
