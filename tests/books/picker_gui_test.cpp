// The open-book picker, driven through the toolkit.
#include <atomic>
#include <thread>

#include "books/open_book.h"
#include "support/book_windows.h"
#include "support/boxes.h"
#include "support/config_files.h"
#include "support/widgets.h"

namespace folio::books {
namespace {

namespace fs = std::filesystem;
using folio::testing::BoxSeen;
using folio::testing::crlf;
using folio::testing::write_bytes;
using tk::BoxKind;
using tk::call;

// Drives the open-book picker through its real toolkit window and checks what the user would see:
// rows, labels, boxes and log lines. The usual path is to write a config, call open() to refill
// and show the window, act through choose() or press_open(), then read the widgets back. The
// widget paths are empty until open() has run, so helpers that use them must come after it.
// Several tests also call the picker's own methods, to change or query books without the window
// taking part.
class PickerTest : public folio::testing::BookWindowsTest {
 protected:
  void SetUp() override {
    BookWindowsTest::SetUp();
    // The callback reads picker_ when it is called, not now. During this construction picker_ is
    // still null, so the callback must not run until the assignment is done.
    picker_ = std::make_unique<OpenBook>(
        OpenBookContext{.root_dir = root_, .cfg_path = cfg_path(), .reparse_quietly = [this] { reparse(*picker_); }});
    window_ = picker_->window();
    tk::box_seam::clear();
  }
  // Presses the function button's way in: builds the window at the first
  // press, refills and shows it; then finds its widgets.
  void open() {
    picker_->open_book_main_window();
    // at() throws when a widget is absent, which ends the test instead of passing a bad path on.
    // The two labels are told apart by position alone: selection first, count second.
    listbox_ = folio::testing::widgets_of_class(window_, "Listbox").at(0);
    const auto labels = folio::testing::widgets_of_class(window_, "Label");
    selection_label_ = labels.at(0);
    count_label_ = labels.at(1);
  }
  void TearDown() override {
    // The picker goes before the base class tears down, while what that class set up for it still
    // stands.
    picker_.reset();
    BookWindowsTest::TearDown();
  }

  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& row : call({listbox_, "get", 0, "end"}).to_list()) out.push_back(row.str());
    return out;
  }
  std::string text_of(const std::string& label) const { return call({label, "cget", "-text"}).str(); }
  std::string state() const { return call({"wm", "state", window_}).str(); }
  // A negative row leaves the list with no selection but still raises the event. The toolkit does
  // not raise <<ListboxSelect>> for a selection made by script, so it is generated here by hand.
  void choose(int row) {
    call({listbox_, "selection", "clear", 0, "end"});
    if (row >= 0) call({listbox_, "selection", "set", row});
    call({"event", "generate", listbox_, "<<ListboxSelect>>"});
    tk::process_pending();
  }
  // Presses "開啟"; the boxes it shows are answered (the first `answered`
  // of them; a notice closes by itself).
  std::vector<std::string> press_open(int answered = 0) {
    // Answers are queued before the press, because a box opens while the press is still being
    // handled.
    for (int i = 0; i < answered; ++i) tk::box_seam::answer_next(tk::BoxAnswer::ok);
    return folio::testing::logged_lines([&] { folio::testing::invoke(folio::testing::widget_with_text(window_, "開啟")); });
  }

  std::unique_ptr<OpenBook> picker_;
  std::string window_;
  std::string listbox_;
  std::string selection_label_;
  std::string count_label_;
};

TEST_F(PickerTest, TheWindowIsBuiltAtTheFirstShowAndTheRegistryServesBefore) {
  // The path is known from window() before a widget of that name exists.
  EXPECT_EQ(call({"winfo", "exists", window_}).str(), "0");

  // The handlers, reached before any show: nothing is selected, nothing shown.
  std::vector<std::string> log;
  auto boxes = folio::testing::boxes_shown([&] {
    log = folio::testing::logged_lines([&] {
      picker_->show_selected();
      picker_->safe_close();
      picker_->do_open_book();
    });
  });
  // Three handlers ran but one log line is expected, so two of them must stay silent.
  EXPECT_EQ(log, std::vector<std::string>{"[err]無法取得目前選取項目"});
  EXPECT_TRUE(boxes.empty());

  // The registry works without the window: a book is added, and a caller on
  // another thread (the command port, the schedule thread) opens a name that
  // is no book and gets its error box.
  ASSERT_TRUE(picker_->add_book_full_process("one", "url=https://one.example"));
  EXPECT_TRUE(picker_->check_if_book_exist("one"));
  // Atomic because the port thread sets it while this thread polls it.
  std::atomic<bool> done{false};
  boxes = folio::testing::boxes_shown([&] {
    std::thread port([&] {
      picker_->start_open_book("missing");
      done = true;
    });
    // This thread keeps turning the event loop while the other one works. Joining first would stop
    // the loop that a box needs in order to show and close.
    tk::run_until([&] { return done.load(); });
    port.join();
  });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], (BoxSeen{BoxKind::error, "錯誤", "無法打開書籍! (找不到指定的開啟方式)"}));
  // The name is kept as the selected one even though opening it failed.
  EXPECT_EQ(picker_->selected_book_name(), "missing");
  EXPECT_EQ(call({"winfo", "exists", window_}).str(), "0");

  // The first show builds the window as it is at every show.
  const auto before = folio::testing::toplevels();
  open();
  tk::process_pending();
  EXPECT_EQ(state(), "normal");
  EXPECT_EQ(call({"wm", "title", window_}).str(), "OpenBook");
  EXPECT_EQ(call({"winfo", "toplevel", window_}).str(), window_);
  EXPECT_EQ(call({"winfo", "class", window_}).str(), "Folioware");
  EXPECT_EQ(call({"winfo", "width", window_}).to_int(), 700);
  EXPECT_EQ(call({"winfo", "height", window_}).to_int(), 520);
  EXPECT_EQ(rows(), std::vector<std::string>{"one"});
  EXPECT_EQ(text_of(count_label_), "書籍數量: 1");
  EXPECT_EQ(text_of(selection_label_), "尚未選擇書籍");
  // bind without a script returns the one in place, so a non-empty result means a handler is
  // attached.
  EXPECT_NE(call({"bind", listbox_, "<<ListboxSelect>>"}).str(), "");
  EXPECT_EQ(folio::testing::toplevels().size(), before.size() + 1);

  // Later shows use the same window and widgets.
  picker_->safe_close();
  const std::string listbox = listbox_;
  open();
  EXPECT_EQ(listbox_, listbox);
  EXPECT_EQ(folio::testing::toplevels().size(), before.size() + 1);
  EXPECT_EQ(state(), "normal");
}

TEST_F(PickerTest, ARefillStartsTheListAfreshWhereverItWasScrolled) {
  const auto books = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "Add>{book " + std::to_string(i) + "}~{/b" + std::to_string(i) + "}\r\n";
    return text;
  };
  write_bytes(cfg_path(), books(300));
  open();
  tk::process_pending();
  choose(250);
  call({listbox_, "see", 250});
  tk::process_pending();
  // Row 250 of 300 is in view, so the top fraction can be at most 250 / 300, about 0.83. It must
  // be past 0.5 here, or the 0.0 expected after the refill would prove nothing.
  ASSERT_GT(call({listbox_, "yview"}).to_list().at(0).to_double(), 0.5);
  picker_->safe_close();

  // 260 rows still include row 250, so a selection or scroll position left over from the first
  // fill would remain valid and be noticed.
  write_bytes(cfg_path(), books(260));
  open();
  tk::process_pending();
  EXPECT_EQ(call({listbox_, "size"}).to_int(), 260);
  EXPECT_EQ(call({listbox_, "curselection"}).str(), "");
  EXPECT_EQ(call({listbox_, "yview"}).to_list().at(0).to_double(), 0.0);
  // The active element is the last row, 260 - 1 = 259, although the view is back at the top.
  EXPECT_EQ(call({listbox_, "index", "active"}).to_int(), 259);
  EXPECT_EQ(text_of(selection_label_), "尚未選擇書籍");
}

TEST_F(PickerTest, ManyBooksGoInOverSeveralTurnsInOrderAndARefillStartsAfresh) {
  // Enough books that the list cannot take them all in one turn.
  constexpr int kBooks = 30000;
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < kBooks; ++i) {
    text += "Add>{書 " + std::to_string(i) + "}~{/b}\r\n";
    expected.push_back("書 " + std::to_string(i));
  }
  write_bytes(cfg_path(), text);
  open();
  // Read straight after open(), with no events processed in between, so this counts the rows of
  // the first turn.
  const int at_once = call({listbox_, "size"}).to_int();
  EXPECT_GT(at_once, 0);
  EXPECT_LT(at_once, kBooks);
  EXPECT_EQ(text_of(count_label_), "書籍數量: " + std::to_string(kBooks));
  EXPECT_EQ(call({listbox_, "index", "active"}).to_int(), at_once - 1);
  EXPECT_EQ(state(), "normal");

  // Opened again before the last rows came: the list starts afresh, and no
  // row comes twice.
  open();
  // The second fill must also be unfinished here, or the test would no longer cover a refill that
  // overlaps an earlier one.
  ASSERT_LT(call({listbox_, "size"}).to_int(), kBooks);
  // The wait ends at kBooks or more, so doubled rows end it too. The extra turns after it give
  // leftovers of the first fill time to appear before the rows are compared.
  tk::run_until([&] { return call({listbox_, "size"}).to_int() >= kBooks; });
  for (int i = 0; i < 5; ++i) tk::process_pending();
  EXPECT_EQ(rows(), expected);
  EXPECT_EQ(call({listbox_, "index", "active"}).to_int(), kBooks - 1);
  EXPECT_EQ(call({listbox_, "curselection"}).str(), "");
  EXPECT_EQ(call({listbox_, "yview"}).to_list().at(0).to_double(), 0.0);
  choose(kBooks - 1);
  // The last name, "書 29999", has seven characters. The label keeps the first six, "書 2999", and
  // adds the dots.
  EXPECT_EQ(text_of(selection_label_), "目前已選擇:\n 書 2999...");
}

TEST_F(PickerTest, ShowsTheBooksOfConfigInOrderAndShortensLongNames) {
  // The repeated six-character name gives one row, so four Add lines make three books. The last
  // new name is written with quotes and a lowercase "add", and is listed without the quotes.
  write_bytes(cfg_path(), crlf({"# books", "Add>{六個字的名字}~{/bin/true}", "Add>{七個字的書名啊}~{url=example.org}",
                                "add>{\"quoted\"}~{/tmp}", "Add>{六個字的名字}~{/again}"}));
  open();
  tk::process_pending();
  EXPECT_EQ(state(), "normal");
  EXPECT_EQ(call({"winfo", "width", window_}).to_int(), 700);
  EXPECT_EQ(call({"winfo", "height", window_}).to_int(), 520);
  EXPECT_EQ(rows(), (std::vector<std::string>{"六個字的名字", "七個字的書名啊", "quoted"}));
  EXPECT_EQ(text_of(count_label_), "書籍數量: 3");
  EXPECT_EQ(text_of(selection_label_), "尚未選擇書籍");

  const struct {
    int row;
    std::string label;
  } cases[] = {{0, "目前已選擇:\n 六個字的名字"}, {1, "目前已選擇:\n 七個字的書名..."}, {2, "目前已選擇:\n quoted"}};
  for (const auto& c : cases) {
    choose(c.row);
    EXPECT_EQ(text_of(selection_label_), c.label);
  }
  // Choosing shows the name only; nothing is handed to opening yet.
  EXPECT_EQ(picker_->selected_book_name(), std::nullopt);

  // The list gave its selection up: the label stays.
  const auto log = folio::testing::logged_lines([&] { choose(-1); });
  EXPECT_EQ(log, std::vector<std::string>{"[err]無法取得目前選取項目"});
  EXPECT_EQ(text_of(selection_label_), "目前已選擇:\n quoted");
}

TEST_F(PickerTest, OpensTheChosenBookAndStaysOpen) {
  write_bytes(cfg_path(), crlf({"Add>{first}~{url=https://one.example}", "Add>{second}~{url=https://two.example}"}));
  open();
  choose(1);
  // The same selection is opened twice; neither press may log anything or use the selection up.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(press_open().empty());
  const auto records = desktop_.wait_for_records(2);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) EXPECT_EQ(r, std::vector<std::string>{"https://two.example"});
  EXPECT_EQ(picker_->selected_book_name(), "second");
  EXPECT_EQ(state(), "normal");
  EXPECT_EQ(call({listbox_, "curselection"}).str(), "1");
  EXPECT_EQ(text_of(selection_label_), "目前已選擇:\n second");

  // Nothing selected: a log line and no box.
  call({listbox_, "selection", "clear", 0, "end"});
  std::vector<std::string> log;
  const auto boxes = folio::testing::boxes_shown([&] { log = press_open(); });
  EXPECT_EQ(log, std::vector<std::string>{"[err]無法取得目前選取項目"});
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PickerTest, WithoutBooksTheListIsClosed) {
  write_bytes(cfg_path(), crlf({"# nothing here"}));
  open();
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(text_of(count_label_), "書籍數量: 0");
  EXPECT_EQ(text_of(selection_label_), "選擇框已關閉");
  std::vector<std::string> log;
  const auto boxes = folio::testing::boxes_shown([&] {
    // With an empty list the same event logs nothing, unlike the lost selection of a list that has
    // books.
    log = folio::testing::logged_lines([&] { choose(-1); });
    press_open(1);
  });
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(text_of(selection_label_), "選擇框已關閉");
  EXPECT_EQ(boxes, (std::vector<BoxSeen>{{BoxKind::error, "錯誤", "無可用書籍。"}}));
}

TEST_F(PickerTest, ClosingHidesAndTheNextShowStartsAfresh) {
  write_bytes(cfg_path(), crlf({"Add>{one}~{/a}"}));
  open();
  choose(0);
  // Fetches the script bound to the window's close button and runs it, so no window manager has to
  // deliver the close.
  call({call({"wm", "protocol", window_, "WM_DELETE_WINDOW"}).str()});
  tk::process_pending();
  EXPECT_EQ(state(), "withdrawn");
  // Closing withdraws the window but does not destroy it, which lets the next show reuse it.
  EXPECT_EQ(call({"winfo", "exists", window_}).str(), "1");

  // A book added by hand meanwhile shows at the next press.
  write_bytes(cfg_path(), crlf({"Add>{one}~{/a}", "Add>{two}~{/b}"}));
  open();
  EXPECT_EQ(state(), "normal");
  EXPECT_EQ(rows(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(text_of(count_label_), "書籍數量: 2");
  EXPECT_EQ(text_of(selection_label_), "尚未選擇書籍");
  EXPECT_EQ(call({listbox_, "curselection"}).str(), "");
}

TEST_F(PickerTest, RowsThatNoLongerNameTheirBookAreRefreshedNotOpened) {
  write_bytes(cfg_path(), crlf({"Add>{a}~{url=https://a.example}", "Add>{b}~{url=https://b.example}",
                                "Add>{c}~{url=https://c.example}"}));
  open();
  // Another window deletes "a" while the picker stays open.
  ASSERT_TRUE(picker_->del_book_full_process("a"));
  // The list still shows a, b, c while the books are b, c. Taking row 1 as a position would give
  // "c", so the row's name has to be compared with the book's.
  choose(1);  // the row "b", which is now the book at position 0
  EXPECT_EQ(rows(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(text_of(selection_label_), "尚未選擇書籍");

  ASSERT_TRUE(picker_->del_book_full_process("c"));
  // Set without the event, so the press itself is the first to meet the outdated row: row 1 shows
  // "c", and only "b" is left.
  call({listbox_, "selection", "set", 1});
  const auto boxes = folio::testing::boxes_shown([&] { press_open(); });
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(rows(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(picker_->selected_book_name(), std::nullopt);
  EXPECT_TRUE(desktop_.records().empty());
}

}  // namespace
}  // namespace folio::books
