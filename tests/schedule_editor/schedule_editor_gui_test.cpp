// The schedule editor, driven through the toolkit, with config.ini compared
// byte for byte after each change and the boxes answered through the seam.
#include "schedule_editor/schedule_editor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/config_alerts.h"
#include "app/folioware.h"
#include "background/core/schedule_rewriters.h"
#include "config/config_parser.h"
#include "background/schedule_thread.h"
#include "runtime/log.h"
#include "support/book_windows.h"
#include "support/boxes.h"
#include "support/config_files.h"
#include "support/main_window_run.h"
#include "support/waits.h"
#include "support/widgets.h"

namespace folio::schedule_editor {
namespace {

namespace fs = std::filesystem;
using folio::testing::BoxSeen;
using folio::testing::crlf;
using folio::testing::logged_lines;
using folio::testing::read_bytes;
using folio::testing::write_bytes;
using tk::BoxKind;
using tk::call;
using Boxes = std::vector<BoxSeen>;
using Rows = std::vector<std::string>;

// OpensWithBothListsThePlaceholdersAndTheWarning finds the help label by this whole string, so the
// wording here must equal the window's character for character, line breaks included.
const char* const kHelpText =
    "定時開啟格式A: 星期:十:分\n定時開啟格式B: 年:月:日:十:分\n===========================\n"
    "# 星期用數字1~7代替，請勿使用中文或其他字元\n# 格式A開啟時間不受到年月日控制\n例: 2024/4/27下午2點5分開啟S本\n"
    "在可用書籍選擇S本並回到輸入框\n如果使用格式A瑱入'7:14:5'\n或是格式B瑱入'2024:4:27:14:5'\n"
    "# 不含撇號，不能同時使用兩種格式!\n\n新的排程資料會在排程視窗關閉後立即生效";

// Each box constant holds kind, title and text, and tests compare whole lists of them, so a
// changed title or a different order of boxes fails just as a changed message does.
const BoxSeen kNoScheduleSelected{BoxKind::warning, "警告", "尚未選取排程!"};
const BoxSeen kNoBookSelected{BoxKind::error, "錯誤", "尚未選擇書籍。"};
const BoxSeen kBothFormats{BoxKind::error, "錯誤", "無法同時使用兩種格式!"};
const BoxSeen kFormatErrorBox{BoxKind::error, "錯誤", "解析格式失敗。"};
// Usually comes second, after the box that tells what was wrong with the input. It comes alone
// when both time entries are empty.
const BoxSeen kConversionFailed{BoxKind::error, "錯誤", "轉換時間格式失敗。"};

// Books S本 and Notes; schedules of S本, of the missing book Gone (twice) and
// two of Notes.
const std::vector<std::string> kInitialLines = {
    "# config",
    "Add>{S本}~{/opt/s}",
    "",
    "AutoOpen>[S本]~[FORMAT-A=Week:7Hour:14Min:5]",
    "AutoOpen>[Gone]~[FORMAT-B=2024-04-27 14:05]",
    "Add>{Notes}~{/opt/notes}",
    "AutoOpen>[Notes]~[FORMAT-A=Week:1Hour:9Min:0]",
    "AutoOpen>[Gone]~[FORMAT-A=Week:2Hour:3Min:4]",
    "AutoOpen>[Notes]~[FORMAT-B=2026-12-18 08:05]",
};

// Lines each followed by CR LF.
std::string ended(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// Built from kInitialLines during static initialization. This works because both are in one source
// file and the lines are defined first; moving this above them would read an unconstructed vector.
const std::string kInitial = ended(kInitialLines);

// The initial file with its one line `old_line` replaced by `new_line`.
std::string initial_replacing(const std::string& old_line, const std::string& new_line) {
  std::vector<std::string> lines = kInitialLines;
  // std::replace changes every equal line and is silent when there is none, so the count guards
  // against a mistyped or ambiguous `old_line` that would make the expected file wrong.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), old_line), 1) << old_line;
  std::replace(lines.begin(), lines.end(), old_line, new_line);
  return ended(lines);
}
// Rows follow the order of the AutoOpen lines, so row 3 is Gone's weekly schedule. A star marks a
// row whose book is not in the registry, and times lose their zero padding: 14:05 is shown as
// 14時:5分.
const Rows kInitialRows = {"S本 > 每個星期7:14點:5分", "*Gone > 2024年:4月:27日:14時:5分", "Notes > 每個星期1:9點:0分",
                           "*Gone > 每個星期2:3點:4分", "Notes > 2026年:12月:18日:8時:5分"};
// Two rows of Gone are starred, but the text expected here names only the weekly one, the later of
// the two in the file.
const std::string kInitialWarning =
    "某些排程資料有誤:\n"
    "排程時間 \"每個星期2:3點:4分\" 指定的書籍 \"Gone\" 已不存在\n"
    "\n請考慮是否要刪除以上排程，或是修改指定的書籍、時間。\n(資料異常的項目會在開頭加入\"*\"來區分正常和錯誤的排程資料)";

// The editor's own lines of a log, without the parse's.
std::vector<std::string> editor_lines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& line : log) {
    // An action that rewrites the file also parses it again, and that adds log lines of its own.
    // Dropping them by prefix lets a test compare the editor's messages exactly.
    if (!line.starts_with("[CFGParser]") && !line.starts_with("[OpenBook]")) out.push_back(line);
  }
  return out;
}

// Runs the editor on a real file with the real parser and rewriters; only the thread restart is
// replaced, by a counter. A typical test calls open(), chooses rows, types a time, presses a
// button, then compares the boxes, file() and rows().
class ScheduleEditorTest : public folio::testing::BookWindowsTest {
 protected:
  void SetUp() override {
    BookWindowsTest::SetUp();
    registry_ = std::make_unique<books::BookRegistry>(cfg_path());
    cfg_ = cfg_path();
  }

  // The callbacks capture `this` and read cfg_ when they run, so they act on whatever file the
  // fixture points to at that moment. They must not be called after the fixture is gone.
  ScheduleEditorContext context() {
    return {
        .registry = *registry_,
        .auto_open_list = auto_open_list_,
        .cfg_path = cfg_,
        .owner = ".",
        .icon_path = (assets() / "clock.ico").string(),
        .reparse_quietly = [this] { parse(true); },
        .retime =
            [this](std::string_view old_text, std::string_view new_line, const std::string& window) {
              // Two results are kept apart: the rewriter's return value decides whether the file
              // is parsed again, while `found` tells the editor whether the schedule was there.
              // The parse runs with alerts on and the editor's window as their owner.
              bool found = false;
              if (background::rewrite_schedule_time(cfg_, old_text, new_line, &found)) parse(false, window);
              return found;
            },
        .retarget =
            [this](std::string_view old_text, std::string_view book, const std::string& window) {
              bool found = false;
              // Unlike in retime, a false return ends the action here whatever `found` holds.
              // After a true return the file is parsed even if `found` stayed false.
              if (!background::rewrite_schedule_book(cfg_, old_text, book, &found)) return false;
              parse(false, window);
              return found;
            },
        .restart_schedule_thread = [this] { ++restarts_; },
    };
  }
  // Parses the editor's file, as the program does.
  void parse(bool no_alert, const std::string& owner = ".") {
    // Passes the same registry and auto-open list that context() gives to the editor. That is how
    // a changed file reaches the rows of the window.
    app::parse_config(cfg_,
                      {*registry_, [this](const config::ThemeLines& lines) { set_theme_values(themes_, lines); },
                       auto_open_list_, config_parer_logs_},
                      no_alert, owner);
  }

  // Opens an editor on `file` (parsed first, as the program has it) and
  // returns the boxes its opening showed.
  Boxes open(const std::string& file) {
    // The file is written and parsed quietly before the window is built, so the boxes returned
    // come from the building alone. A second call leaves the earlier window open and points the
    // widget members at the new one.
    write_bytes(cfg_, file);
    parse(true);
    Boxes boxes = folio::testing::boxes_shown([&] { window_ = build_schedule_editor_window(context()); });
    // Tk computes sizes and maps windows in idle work, so without this step the width and height
    // checks would read values from before the layout.
    tk::process_pending();
    // Widgets are told apart only by their order within a class: books before schedules, format A
    // before format B, and the second Message for the chosen book. Reordering them in the window
    // would silently swap these members.
    const auto lists = folio::testing::widgets_of_class(window_, "Listbox");
    book_list_ = lists.at(0);
    schedule_list_ = lists.at(1);
    const auto entries = folio::testing::widgets_of_class(window_, "Entry");
    week_entry_ = entries.at(0);
    date_entry_ = entries.at(1);
    message_ = folio::testing::widgets_of_class(window_, "Message").at(1);
    return boxes;
  }

 public:
  // Public because the ScheduleEditorButton tests, which use another fixture, read their lists
  // through it as well.
  static Rows rows(const std::string& list) {
    Rows out;
    for (const auto& row : call({list, "get", 0, "end"}).to_list()) out.push_back(row.str());
    return out;
  }

 protected:
  std::string file() const { return read_bytes(cfg_); }
  static std::string text_of(const std::string& entry) { return call({entry, "get"}).str(); }
  static std::string colour_of(const std::string& entry) { return call({entry, "cget", "-foreground"}).str(); }

  static void select(const std::string& list, int row) {
    // `selection set` adds to what is already selected, so the old selection is cleared first to
    // leave a single row, as a click would.
    call({list, "selection", "clear", 0, "end"});
    call({list, "selection", "set", row});
    // Tk sends this event for a user's selection but not for one made by a widget command, so it
    // is generated by hand to run the editor's handler.
    call({"event", "generate", list, "<<ListboxSelect>>"});
  }
  void choose_book(int row) const { select(book_list_, row); }
  void choose_schedule(int row) const { select(schedule_list_, row); }
  // Focuses an entry (its focus handlers run) and types `text` into it.
  static void type(const std::string& entry, const std::string& text) {
    // The focus handler must run before the insertion: it clears the placeholder, which is
    // ordinary entry text, and empties the other entry. Without it the typed time would be
    // appended to the placeholder.
    call({"event", "generate", entry, "<FocusIn>"});
    call({entry, "insert", "end", text});
  }
  // Sends the event alone, so the handler runs without depending on where the window system has
  // put the real keyboard focus.
  static void leave(const std::string& entry) { call({"event", "generate", entry, "<FocusOut>"}); }
  void type_week(const std::string& text) const { type(week_entry_, text); }
  void type_date(const std::string& text) const { type(date_entry_, text); }

  // Returns the boxes in the order they appeared, which lets a test tell a format error followed
  // by a failed conversion from either one alone.
  Boxes press(const std::string& label) const {
    return folio::testing::boxes_shown(
        [&] { folio::testing::invoke(folio::testing::widget_with_text(window_, label)); });
  }
  // The window manager's close box.
  void close() const { call({call({"wm", "protocol", window_, "WM_DELETE_WINDOW"})}); }

  std::unique_ptr<books::BookRegistry> registry_;
  // The file that the editors work on: config.ini of the program folder,
  // unless a test points them elsewhere.
  fs::path cfg_;
  int restarts_ = 0;
  std::string window_;
  std::string book_list_;
  std::string schedule_list_;
  std::string week_entry_;
  std::string date_entry_;
  std::string message_;
};

TEST_F(ScheduleEditorTest, OpensWithBothListsThePlaceholdersAndTheWarning) {
  EXPECT_EQ(open(kInitial), (Boxes{{BoxKind::warning, "警告", kInitialWarning}}));
  EXPECT_EQ(call({"wm", "title", window_}).str(), "排程編輯器");
  EXPECT_EQ(call({"winfo", "width", window_}).to_int(), 1350);
  EXPECT_EQ(call({"winfo", "height", window_}).to_int(), 800);
  EXPECT_EQ(call({"winfo", "class", window_}).str(), "Folioware");
  EXPECT_EQ(rows(book_list_), (Rows{"S本", "Notes"}));
  EXPECT_EQ(rows(schedule_list_), kInitialRows);
  for (const auto& list : {book_list_, schedule_list_}) {
    // By default Tk listboxes export their selection, and selecting in one clears the other.
    // Retiming and retargeting need a book and a schedule selected together, so this must be off
    // in both lists.
    EXPECT_EQ(call({list, "cget", "-exportselection"}).to_int(), 0);
    EXPECT_EQ(call({list, "cget", "-selectmode"}).str(), "browse");
  }
  EXPECT_EQ(call({message_, "cget", "-text"}).str(), "尚未選擇");
  EXPECT_EQ(call({folio::testing::widget_with_text(window_, kHelpText), "cget", "-font"}).str(),
            "{Cascadia Mono SemiBold} 10");
  // The placeholder is the real content of the entry, shown in gray, so reading the entry returns
  // it. Code that takes the time from an entry therefore sees this text as input.
  EXPECT_EQ(text_of(week_entry_), "請輸入格式A...");
  EXPECT_EQ(text_of(date_entry_), "請輸入格式B...");
  EXPECT_EQ(colour_of(week_entry_), "gray");
  EXPECT_EQ(colour_of(date_entry_), "gray");
  EXPECT_EQ(call({week_entry_, "cget", "-width"}).to_int(), 40);

  // The buttons: 2 x 2 in their frame, the clear button alone under it.
  const struct {
    const char* text;
    const char* bg;
    const char* fg;
    int padx, row, column;
  } buttons[] = {{"添加至排程表", "#85e2ff", "black", 10, 0, 0},
                 {"刪除選取的排程", "#eb4034", "white", 10, 0, 1},
                 {"更改排定時間", "#49eb34", "black", 10, 1, 0},
                 {"更改指定書籍", "#34e2eb", "black", 12, 1, 1},
                 {"清除所有排程", "#9334eb", "white", 10, 5, 0}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.text);
    const std::string button = folio::testing::widget_with_text(window_, b.text);
    EXPECT_EQ(call({button, "cget", "-background"}).str(), b.bg);
    EXPECT_EQ(call({button, "cget", "-foreground"}).str(), b.fg);
    EXPECT_EQ(call({button, "cget", "-padx"}).to_int(), b.padx);
    EXPECT_EQ(call({button, "cget", "-pady"}).to_int(), 10);
    EXPECT_EQ(call({button, "cget", "-relief"}).str(), "groove");
    const auto info = call({"grid", "info", button}).to_list();
    // `grid info` gives a flat list that begins with -in, the parent, -column, its value, -row,
    // its value. Index 3 is therefore the column and index 5 the row.
    EXPECT_EQ(info.at(3).str(), std::to_string(b.column));
    EXPECT_EQ(info.at(5).str(), std::to_string(b.row));
  }
  const std::string clear = folio::testing::widget_with_text(window_, "清除所有排程");
  const std::string add = folio::testing::widget_with_text(window_, "添加至排程表");
  // The grandparent of an inner button must be the parent of the clear button. Rows 0 and 1 count
  // inside the inner frame and row 5 in the outer grid, so equal numbers would not mean equal
  // places.
  EXPECT_EQ(call({"winfo", "parent", call({"winfo", "parent", add})}).str(), call({"winfo", "parent", clear}).str());
}

TEST_F(ScheduleEditorTest, AnEmptyFileGivesEmptyListsAndNoBox) {
  EXPECT_TRUE(open(crlf({"# config"})).empty());
  EXPECT_TRUE(rows(book_list_).empty());
  EXPECT_TRUE(rows(schedule_list_).empty());
  // With no book the chosen-book text never changes.
  call({"event", "generate", book_list_, "<<ListboxSelect>>"});
  EXPECT_EQ(call({message_, "cget", "-text"}).str(), "尚未選擇");
}

TEST_F(ScheduleEditorTest, WithoutBooksEverySchedulesBookIsMissing) {
  // Neither line gives an hour or a minute, and both count as 0: Week:1 is shown as 每個星期1:0點:0分.
  const Boxes boxes = open(crlf({"AutoOpen>[A]~[FORMAT-A=Week:1]", "AutoOpen>[B]~[FORMAT-A=Week:2]"}));
  ASSERT_EQ(boxes.size(), 1u);
  // Each missing book has its own sentence, in file order, and an empty line closes the group
  // before the general advice.
  EXPECT_NE(boxes[0].text.find("排程時間 \"每個星期1:0點:0分\" 指定的書籍 \"A\" 已不存在\n排程時間 \"每個星期2:0點:0分\" 指定的書籍 \"B\" 已不存在\n\n"),
            std::string::npos);
  EXPECT_EQ(rows(schedule_list_), (Rows{"*A > 每個星期1:0點:0分", "*B > 每個星期2:0點:0分"}));
}

TEST_F(ScheduleEditorTest, AnUnreadableDateIsListedMarkedAndCanBeDeleted) {
  // 2025 is not a leap year, so February 29 does not exist. The book does, which means the star
  // here comes from the time alone, and the row shows the date text as it stands in the file.
  open(crlf({"Add>{S本}~{/opt/s}", "AutoOpen>[S本]~[FORMAT-B=2025-02-29 10:00]",
             "AutoOpen>[S本]~[FORMAT-A=Week:1Hour:2Min:3]"}));
  EXPECT_EQ(rows(schedule_list_), (Rows{"*S本 > 2025-02-29 10:00", "S本 > 每個星期1:2點:3分"}));
  choose_schedule(0);
  EXPECT_TRUE(press("刪除選取的排程").empty());
  EXPECT_EQ(file(), crlf({"Add>{S本}~{/opt/s}", "AutoOpen>[S本]~[FORMAT-A=Week:1Hour:2Min:3]"}));
  EXPECT_EQ(rows(schedule_list_), (Rows{"S本 > 每個星期1:2點:3分"}));
}

TEST_F(ScheduleEditorTest, ChoosingABookShowsItsNameShortenedPastTenCharacters) {
  open(crlf({"Add>{S本}~{/opt/s}", "Add>{一二三四五六七八九十壹}~{/opt/long}"}));
  choose_schedule(0);  // nothing to select: changes nothing
  choose_book(1);
  // The name has eleven characters; the first eight are kept and three dots follow. The count is
  // in characters, not bytes, as each of these takes three bytes in UTF-8.
  EXPECT_EQ(call({message_, "cget", "-text"}).str(), "目前已選擇:\n 一二三四五六七八...");
  choose_book(0);
  EXPECT_EQ(call({message_, "cget", "-text"}).str(), "目前已選擇:\n S本");
  // A selection in one list keeps the other's.
  open(kInitial);
  choose_book(1);
  choose_schedule(2);
  EXPECT_EQ(call({book_list_, "curselection"}).str(), "1");
  EXPECT_EQ(call({schedule_list_, "curselection"}).str(), "2");
}

// Focusing one entry empties the other, so typing through the window leaves text in one format at
// a time. Leaving restores a placeholder only in the entry that was left and only if it is empty.
TEST_F(ScheduleEditorTest, FocusTransitionsOfThePlaceholders) {
  open(kInitial);
  // Focusing A clears its placeholder and empties B, both black.
  call({"event", "generate", week_entry_, "<FocusIn>"});
  EXPECT_EQ(text_of(week_entry_), "");
  EXPECT_EQ(text_of(date_entry_), "");
  EXPECT_EQ(colour_of(week_entry_), "black");
  EXPECT_EQ(colour_of(date_entry_), "black");
  // Leaving A empty brings its placeholder back in gray; B stays empty.
  leave(week_entry_);
  EXPECT_EQ(text_of(week_entry_), "請輸入格式A...");
  EXPECT_EQ(colour_of(week_entry_), "gray");
  EXPECT_EQ(text_of(date_entry_), "");
  // Typed text stays when the entry is left, and goes when the other is focused.
  type_week("7:14:5");
  leave(week_entry_);
  EXPECT_EQ(text_of(week_entry_), "7:14:5");
  type_date("2024:4:27:14:5");
  EXPECT_EQ(text_of(week_entry_), "");
  EXPECT_EQ(text_of(date_entry_), "2024:4:27:14:5");
  leave(date_entry_);
  call({"event", "generate", week_entry_, "<FocusIn>"});
  EXPECT_EQ(text_of(date_entry_), "");
  // Blanks are text: no placeholder.
  call({week_entry_, "insert", "end", "   "});
  leave(week_entry_);
  EXPECT_EQ(text_of(week_entry_), "   ");
}

TEST_F(ScheduleEditorTest, AddingAWeeklyScheduleAppendsTheLineAndConfirms) {
  open(kInitial);
  choose_book(0);
  type_week("7:14:5");
  Boxes boxes;
  const auto log = logged_lines([&] { boxes = press("添加至排程表"); });
  EXPECT_EQ(boxes, (Boxes{{BoxKind::info, "資訊", "書籍 S本 將會在時間 每個星期7的 14點 5分 自動開啟!"}}));
  EXPECT_EQ(editor_lines(log),
            (std::vector<std::string>{"[info]Schedule BookName : S本 TimeData : FORMAT-A=Week:7Hour:14Min:5"}));
  // kInitial ends with CR LF, so the new schedule starts on a line of its own and all earlier
  // bytes, the empty line included, stay as they were.
  const std::string after = kInitial + crlf({"AutoOpen>[S本]~[FORMAT-A=Week:7Hour:14Min:5]"});
  EXPECT_EQ(file(), after);
  Rows expected = kInitialRows;
  expected.push_back("S本 > 每個星期7:14點:5分");
  EXPECT_EQ(rows(schedule_list_), expected);
  // The time stays in its entry; the same schedule again is a second line.
  EXPECT_EQ(text_of(week_entry_), "7:14:5");
  // Nothing checks for an equal schedule, so pressing again with the same book and time appends an
  // identical line.
  press("添加至排程表");
  EXPECT_EQ(file(), after + crlf({"AutoOpen>[S本]~[FORMAT-A=Week:7Hour:14Min:5]"}));

  // A one-time schedule for Notes.
  choose_book(1);
  // The weekly time is still in its entry; the focus event sent by type_date empties it. Otherwise
  // both entries would hold text and the press would be refused as two formats.
  type_date("2024:4:27:14:5");
  EXPECT_EQ(press("添加至排程表"),
            (Boxes{{BoxKind::info, "資訊", "書籍 Notes 將會在時間 2024年 4月:27日:14點:5分 自動開啟!"}}));
  // One-time schedules are zero-padded in the file: 2024:4:27:14:5 is written as 2024-04-27 14:05.
  // Weekly ones keep plain numbers, as in Min:5.
  EXPECT_TRUE(file().ends_with(crlf({"AutoOpen>[Notes]~[FORMAT-B=2024-04-27 14:05]"})));
}

TEST_F(ScheduleEditorTest, BadInputsBringTheirBoxesAndWriteNothing) {
  const BoxSeen not_integer_x{BoxKind::error, "錯誤", "輸入框中只能輸入整數和冒號! 錯誤: 'x' is not an integer"};
  const struct {
    // In each case exactly one of `week` and `date` is set; the trace and the typing below rely on
    // that.
    const char* week;  // typed into the format-A entry, or nullptr
    const char* date;  // typed into the format-B entry, or nullptr
    // The number of fields matters before their content: full-width colons separate nothing, so
    // 7：14：5 is a single field and a format error. 7:14: has three fields, the last one empty, and
    // gets the integer error. 9:99:99 has three integers but fails on their range.
    Boxes boxes;
  } cases[] = {
      {"7:14", nullptr, {kFormatErrorBox, kConversionFailed}},
      {"7:14:5:0", nullptr, {kFormatErrorBox, kConversionFailed}},
      {"7：14：5", nullptr, {kFormatErrorBox, kConversionFailed}},
      {"   ", nullptr, {kFormatErrorBox, kConversionFailed}},
      {"7:x:5", nullptr, {not_integer_x, kConversionFailed}},
      {"7:14:", nullptr, {{BoxKind::error, "錯誤", "輸入框中只能輸入整數和冒號! 錯誤: '' is not an integer"}, kConversionFailed}},
      // A weekly time that could never fire.
      {"9:99:99", nullptr, {kFormatErrorBox, kConversionFailed}},
      {"0:12:0", nullptr, {kFormatErrorBox, kConversionFailed}},
      {"-1:0:0", nullptr, {kFormatErrorBox, kConversionFailed}},
      // Dates that do not exist.
      {nullptr, "2023:2:29:10:0", {kFormatErrorBox, kConversionFailed}},
      {nullptr, "2024:13:1:0:0", {kFormatErrorBox, kConversionFailed}},
      {nullptr, "2024:1:1:24:0", {kFormatErrorBox, kConversionFailed}},
      {nullptr, "0:1:1:0:0", {kFormatErrorBox, kConversionFailed}},
      {nullptr, "2024:4:x:14:5", {not_integer_x, kConversionFailed}},
      {nullptr, "2024:4:27:14", {kFormatErrorBox, kConversionFailed}},
  };
  open(kInitial);
  choose_book(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.week ? c.week : c.date);
    if (c.week) type(week_entry_, c.week);
    if (c.date) type(date_entry_, c.date);
    EXPECT_EQ(press("添加至排程表"), c.boxes);
    // type() inserts at the end, so both entries are emptied between cases to keep the text of one
    // out of the next.
    call({week_entry_, "delete", 0, "end"});
    call({date_entry_, "delete", 0, "end"});
  }
  // Checked once after all cases: had any of them written a line, the bytes would differ here.
  EXPECT_EQ(file(), kInitial);
  EXPECT_EQ(rows(schedule_list_), kInitialRows);
}

TEST_F(ScheduleEditorTest, BothPlaceholdersAreTwoFormatsThenNothingIsNoTime) {
  open(kInitial);
  choose_book(0);
  // Untouched entries both hold their placeholder text, which counts as input in both formats. The
  // refusal empties both, but no focus handler runs, so the colour stays gray.
  EXPECT_EQ(press("添加至排程表"), Boxes{kBothFormats});
  EXPECT_EQ(text_of(week_entry_), "");
  EXPECT_EQ(text_of(date_entry_), "");
  EXPECT_EQ(colour_of(week_entry_), "gray");
  // With both entries empty there is no text to parse, so the format error is absent and only the
  // failed conversion is reported.
  EXPECT_EQ(press("添加至排程表"), Boxes{kConversionFailed});
  // Leaving A without typing converts the placeholder text.
  call({"event", "generate", week_entry_, "<FocusIn>"});
  leave(week_entry_);
  EXPECT_EQ(press("添加至排程表"), (Boxes{kFormatErrorBox, kConversionFailed}));
  // Without a book, whatever the entries hold: one box, entries unchanged.
  call({book_list_, "selection", "clear", 0, "end"});
  // One entry holds a placeholder that would give two boxes, as just seen. Getting only the book's
  // box shows that the book is checked before the time.
  EXPECT_EQ(press("添加至排程表"), Boxes{kNoBookSelected});
  EXPECT_EQ(text_of(week_entry_), "請輸入格式A...");
  EXPECT_EQ(file(), kInitial);
}

TEST_F(ScheduleEditorTest, DeleteRemovesTheFirstLineOfTheSelectedSchedule) {
  const std::string twice = crlf({"Add>{S本}~{/opt/s}", "", "AutoOpen>[S本]~[FORMAT-A=Week:7Hour:14Min:5]",
                                  "AutoOpen>[S本]~[FORMAT-A=Week:7Hour:14Min:5]", "autoopen>[S本]~[FORMAT-A=Week:1]"});
  open(twice);
  EXPECT_EQ(press("刪除選取的排程"), Boxes{kNoScheduleSelected});
  // Rows 0 and 1 stand for identical lines, so choosing the second still removes only one of them,
  // and the remaining file is the same whichever goes.
  choose_schedule(1);
  Boxes boxes;
  const auto log = logged_lines([&] { boxes = press("刪除選取的排程"); });
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(editor_lines(log),
            (std::vector<std::string>{"[info]已從設定檔案刪除: AutoOpen>[S本]~[FORMAT-A=Week:7Hour:14Min:5]"}));
  // The empty line of the file is gone too: deleting drops blank lines along with the schedule.
  EXPECT_EQ(file(), crlf({"Add>{S本}~{/opt/s}", "AutoOpen>[S本]~[FORMAT-A=Week:7Hour:14Min:5]",
                          "autoopen>[S本]~[FORMAT-A=Week:1]"}));
  EXPECT_EQ(rows(schedule_list_), (Rows{"S本 > 每個星期7:14點:5分", "S本 > 每個星期1:0點:0分"}));
  // A line written in lower case is listed, but no line begins with its text.
  choose_schedule(1);
  press("刪除選取的排程");
  EXPECT_EQ(file(), crlf({"Add>{S本}~{/opt/s}", "AutoOpen>[S本]~[FORMAT-A=Week:7Hour:14Min:5]",
                          "autoopen>[S本]~[FORMAT-A=Week:1]"}));
  EXPECT_EQ(rows(schedule_list_).size(), 2u);
}

TEST_F(ScheduleEditorTest, RetimeReplacesTheSelectedScheduleWithTheChosenBook) {
  open(kInitial);
  // The second of Notes' two schedules gets S本 at a new time.
  choose_schedule(4);
  choose_book(0);
  type_week("3:8:30");
  // The new line takes its book from the book list and its time from the entry, so the chosen
  // schedule changes from Notes to S本 as well. Success gives two boxes, in this order.
  EXPECT_EQ(press("更改排定時間"), (Boxes{{BoxKind::info, "資訊", "更改成功!"},
                                         {BoxKind::info, "資訊", "書籍 S本 將會在新時間 每個星期3的 8點 30分 自動開啟!"}}));
  // The line is replaced where it stood and the empty line survives, unlike after a deletion.
  EXPECT_EQ(file(), initial_replacing("AutoOpen>[Notes]~[FORMAT-B=2026-12-18 08:05]",
                                      "AutoOpen>[S本]~[FORMAT-A=Week:3Hour:8Min:30]"));
  EXPECT_EQ(rows(schedule_list_).back(), "S本 > 每個星期3:8點:30分");
}

TEST_F(ScheduleEditorTest, RetimeSaysSoWhenTheFileWasNotChanged) {
  const std::string lower = crlf({"Add>{S本}~{/opt/s}", "autoopen>[S本]~[FORMAT-A=Week:1]"});
  open(lower);
  choose_book(0);
  type_week("2:0:0");
  EXPECT_EQ(press("更改排定時間"), Boxes{kNoScheduleSelected});
  choose_schedule(0);
  // The row is listed because the reader accepts lower case, but the rewriter does not find the
  // line. `found` stays false, and that becomes this box.
  EXPECT_EQ(press("更改排定時間"), (Boxes{{BoxKind::error, "錯誤", "更改失敗! 設定檔中找不到選取的排程。"}}));
  EXPECT_EQ(file(), lower);
  // A bad time ends the action before the file is read.
  call({week_entry_, "delete", 0, "end"});
  call({week_entry_, "insert", 0, "x"});
  EXPECT_EQ(press("更改排定時間"), (Boxes{kFormatErrorBox, kConversionFailed}));
}

// A row that is no schedule holds no time to change: it is refused at once,
// before the time entries are read, and nothing is written.
TEST_F(ScheduleEditorTest, RetimeOfARowThatIsNoScheduleSaysItHoldsNoReadableTime) {
  const std::string odd = crlf({"Add>{S本}~{/opt/s}", "AutoOpen>[X]~[FORMAT-C=1]", "AutoOpen>[S本]~[FORMAT-A=Week:1]"});
  open(odd);
  const Boxes no_time{{BoxKind::error, "錯誤", "更改失敗! 選取的排程中沒有可讀取的時間，請刪除此排程後重新添加。"}};
  choose_schedule(0);
  choose_book(0);
  // Both entries still hold their placeholders, which would normally give the two-formats box. Its
  // absence shows that the row is examined first.
  EXPECT_EQ(press("更改排定時間"), no_time);
  type_week("2:0:0");
  EXPECT_EQ(press("更改排定時間"), no_time);
  EXPECT_EQ(file(), odd);
  EXPECT_EQ(rows(schedule_list_).size(), 2u);
}

TEST_F(ScheduleEditorTest, RetargetNamesTheChosenBookInTheSelectedSchedule) {
  open(kInitial);
  // Neither list selected: two warning lines, the book's box only.
  Boxes boxes;
  const auto log = logged_lines([&] { boxes = press("更改指定書籍"); });
  EXPECT_EQ(boxes, (Boxes{{BoxKind::error, "錯誤", "尚未選取要更換的新書籍! 請在可用書籍列表選取書籍再嘗試更換一次。"}}));
  // One warning comes from each list. The whole log can be compared without editor_lines, since
  // nothing was rewritten and so nothing was parsed.
  EXPECT_EQ(log, (std::vector<std::string>(2, "警告: 無法從listbox取得現在選取的項目。 no row is selected")));
  choose_book(1);
  EXPECT_EQ(press("更改指定書籍"), Boxes{kNoScheduleSelected});

  // The second of Gone's schedules goes to Notes.
  choose_schedule(3);
  EXPECT_EQ(press("更改指定書籍"), (Boxes{{BoxKind::info, "資訊", "更新成功!"}}));
  EXPECT_EQ(file(), initial_replacing("AutoOpen>[Gone]~[FORMAT-A=Week:2Hour:3Min:4]",
                                      "AutoOpen>[Notes]~[FORMAT-A=Week:2Hour:3Min:4]"));
  // The star disappears because Notes is in the registry. Gone's dated schedule in row 1 keeps its
  // line: only the selected one is changed.
  EXPECT_EQ(rows(schedule_list_).at(3), "Notes > 每個星期2:3點:4分");
  // To the book it names already: nothing changes, and it says so as success.
  const std::string before = file();
  EXPECT_EQ(press("更改指定書籍"), (Boxes{{BoxKind::info, "資訊", "更新成功!"}}));
  EXPECT_EQ(file(), before);
}

TEST_F(ScheduleEditorTest, RetargetOfARowThatIsNoScheduleFails) {
  const std::string odd = crlf({"Add>{S本}~{/opt/s}", "AutoOpen>[S本]~[FORMAT-C=1]"});
  open(odd);
  // A schedule with an unknown format is listed as the raw text after AutoOpen> with a star, not
  // in the book > time form that an unreadable date still gets.
  EXPECT_EQ(rows(schedule_list_), (Rows{"*[S本]~[FORMAT-C=1]"}));
  choose_schedule(0);
  choose_book(0);
  EXPECT_EQ(press("更改指定書籍"), (Boxes{{BoxKind::error, "資訊", "更新失敗"}}));
  EXPECT_EQ(file(), odd);
}

TEST_F(ScheduleEditorTest, ClearRemovesEveryScheduleLine) {
  open(kInitial);
  EXPECT_EQ(press("清除所有排程"), (Boxes{{BoxKind::info, "資訊", "清除成功!"}}));
  // Other lines stay in their order, the comment included, but the empty line is dropped as in a
  // deletion.
  EXPECT_EQ(file(), crlf({"# config", "Add>{S本}~{/opt/s}", "Add>{Notes}~{/opt/notes}"}));
  EXPECT_TRUE(rows(schedule_list_).empty());
}

TEST_F(ScheduleEditorTest, ClearTakesSchedulesInAnyCaseAndFailsOnlyWhenTheFileStays) {
  // Lines in other cases, with blanks or information separators around them,
  // or with no readable time are schedules to the reader, and go too.
  open(crlf({"Add>{S本}~{/opt/s}", "AutoOpen>[S本]~[FORMAT-A=Week:1]", "autoopen>[S本]~[FORMAT-A=Week:2]",
             "\u3000AUTOOPEN>[S本]~[FORMAT-A=Week:3] \u001F", "AutoOpen>[X]~[FORMAT-C=1]", "# AutoOpen>[S本]~[x]"}));
  // Four of the six lines are schedules. The book line is none, and the last line begins with #,
  // so it is a comment although it contains AutoOpen>.
  EXPECT_EQ(rows(schedule_list_).size(), 4u);
  const BoxSeen failed{BoxKind::error, "錯誤", "清除失敗! 設定檔中仍有排程。"};
  EXPECT_EQ(press("清除所有排程"), (Boxes{{BoxKind::info, "資訊", "清除成功!"}}));
  EXPECT_EQ(file(), crlf({"Add>{S本}~{/opt/s}", "# AutoOpen>[S本]~[x]"}));
  EXPECT_TRUE(rows(schedule_list_).empty());
  // The list shared with the rest of the program is empty too, not only the one on screen, so the
  // file was parsed again after clearing.
  EXPECT_TRUE(auto_open_list_.get()->empty());

  // A file that cannot be rewritten.
  cfg_ = folio::testing::unwritable_config(root_);
  open(crlf({"AutoOpen>[S本]~[FORMAT-A=Week:1]"}));
  EXPECT_EQ(press("清除所有排程"), Boxes{failed});
  EXPECT_EQ(file(), crlf({"AutoOpen>[S本]~[FORMAT-A=Week:1]"}));
}

TEST_F(ScheduleEditorTest, AStaleRowRefreshesItsListAndActsOnNothing) {
  open(kInitial);
  // Another window parses a file changed by hand: the first schedule is gone.
  const std::string changed = crlf({"Add>{Notes}~{/opt/notes}", "AutoOpen>[Notes]~[FORMAT-A=Week:1Hour:9Min:0]",
                                    "AutoOpen>[Notes]~[FORMAT-B=2026-12-18 08:05]"});
  write_bytes(cfg_path(), changed);
  reparse(*registry_);
  choose_schedule(0);  // shows S本's schedule, now stands for Notes'
  // Row 0 of the new list is Notes' weekly schedule. Deleting by position alone would remove a
  // line the user never saw selected, so the press must leave the file as it is.
  EXPECT_TRUE(press("刪除選取的排程").empty());
  EXPECT_EQ(file(), changed);
  EXPECT_EQ(rows(schedule_list_), (Rows{"Notes > 每個星期1:9點:0分", "Notes > 2026年:12月:18日:8時:5分"}));
  // Refilling the list clears its selection, so a second press cannot hit the row that moved into
  // this place.
  EXPECT_EQ(call({schedule_list_, "curselection"}).str(), "");

  // The book list: row 0 showed S本, which is gone; choosing it refreshes.
  choose_book(0);
  EXPECT_EQ(rows(book_list_), (Rows{"Notes"}));
  EXPECT_EQ(call({message_, "cget", "-text"}).str(), "尚未選擇");
  type_week("1:2:3");
  choose_book(0);
  // After the refresh row 0 really is Notes, so the same choice now works and the schedule is
  // added with its single confirmation.
  EXPECT_EQ(press("添加至排程表").size(), 1u);
  EXPECT_TRUE(file().ends_with(crlf({"AutoOpen>[Notes]~[FORMAT-A=Week:1Hour:2Min:3]"})));
}

TEST_F(ScheduleEditorTest, ClosingRestartsTheScheduleThreadOnce) {
  open(kInitial);
  // A real restart: the old thread is told to stop and a new one started.
  std::mutex one_at_a_time;
  platform::Event stop_flag;
  std::atomic<int> runs = 0;
  auto create = [&] {
    // The body counts its start and then idles until its own stop event is set, so `runs` tells
    // how many threads have begun, not how many have ended.
    return std::make_unique<background::ScheduleThread>([&](const platform::Event& own_stop) {
      ++runs;
      while (!own_stop.is_set()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  };
  std::unique_ptr<background::ScheduleThread> thread = create();
  thread->start();
  // Kept only to compare addresses after the restart; it must not be dereferenced, as the object
  // may be gone by then.
  background::ScheduleThread* const first = thread.get();
  ScheduleEditorContext c = context();
  // This replaces the counting callback for the second window only, so restarts_ stays 0 until the
  // fixture's own editor closes.
  c.restart_schedule_thread = [&] {
    background::restart_schedule_thread(one_at_a_time, {.stop_flag = stop_flag,
                                                        .thread = thread,
                                                        .create = create,
                                                        .wait = [](std::chrono::milliseconds) {}});
  };
  const std::string window = build_schedule_editor_window(c);
  const auto log = logged_lines([&] { call({call({"wm", "protocol", window, "WM_DELETE_WINDOW"})}); });
  EXPECT_EQ(log, (std::vector<std::string>{"[info]正在重啟背景程式以套用新排程表..."}));
  EXPECT_FALSE(tk::window_exists(window));
  EXPECT_NE(thread.get(), first);
  EXPECT_TRUE(thread->started());
  const auto give_up = std::chrono::steady_clock::now() + folio::testing::wait_limit();
  // The new thread raises `runs` on its own time, possibly after the close handler has returned,
  // so the test polls up to the limit instead of checking at once.
  while (runs < 2 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(runs, 2);
  // The body loops on its stop event and uses `runs` by reference, so it is told to stop before
  // the locals of this test go out of scope.
  thread->request_stop();

  // The other editor is still there and works; closing it restarts too.
  EXPECT_TRUE(tk::window_exists(window_));
  choose_schedule(0);
  press("刪除選取的排程");
  EXPECT_EQ(rows(schedule_list_).size(), kInitialRows.size() - 1);
  // Editing the file does not restart the thread; only closing the window does.
  EXPECT_EQ(restarts_, 0);
  close();
  EXPECT_EQ(restarts_, 1);
  EXPECT_FALSE(tk::window_exists(window_));
}

// Standard output goes to a file while it lives, so that a test can wait for
// a line that another thread writes.
class StdoutToFile {
 public:
  StdoutToFile() : path_(dir_.path() / "stdout") {
    // Flushing first sends text that is still buffered to the old output; otherwise it would land
    // in the file and could satisfy a wait too early.
    flush_log();
    // The redirection is done on descriptor 1 itself, so it covers all threads of the process. The
    // duplicate keeps the original output open for the destructor to restore.
    saved_ = ::dup(1);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
  }
  ~StdoutToFile() {
    // Buffered text must reach the file before descriptor 1 is switched back, or it would appear
    // on the real output.
    flush_log();
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  std::string text() const { return read_bytes(path_); }
  // Waits up to the suite's wait limit for `done` to hold of the text
  // written so far.
  bool wait_for(const std::function<bool(const std::string&)>& done) const {
    const auto give_up = std::chrono::steady_clock::now() + folio::testing::wait_limit();
    while (!done(text())) {
      // One last look after the limit catches text that arrived between the previous check and the
      // deadline.
      if (std::chrono::steady_clock::now() > give_up) return done(text());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  // Declared before path_, which is built from it. Members are destroyed in reverse after the
  // destructor body, so the directory outlasts the redirection.
  folio::testing::TempDir dir_;
  fs::path path_;
  int saved_ = -1;
};

class ScheduleEditorButton : public folio::testing::TkTest {
 protected:
  // Presses the main window's "排程編輯器" button and returns the new editor.
  static std::string open_editor() {
    using folio::testing::MainWindowRun;
    MainWindowRun::settle();
    const auto buttons = MainWindowRun::children(MainWindowRun::canvas());
    // The button is picked by its position among the canvas children, so adding a widget before it
    // shifts the index. The title check below catches a wrong one.
    folio::testing::invoke(buttons.at(5));
    const auto tops = folio::testing::toplevels();
    EXPECT_EQ(call({"wm", "title", tops.back()}).str(), "排程編輯器");
    return tops.back();
  }
};

TEST_F(ScheduleEditorButton, TheMainWindowsButtonOpensEditorsThatParseAgainWithoutAlerts) {
  folio::testing::MainWindowRun program(
      {"--no-background"}, crlf({"Add>{S本}~{/opt/s}", "AutoOpen>[S本]~[FORMAT-A=Week:1]", "Bad line"}));
  std::vector<std::string> log;
  ASSERT_TRUE(program.run([&] {
    // Boxes shown while the program started are discarded, so the later check covers only what
    // opening the two editors brings.
    tk::box_seam::clear();
    const std::string first = open_editor();
    const std::string second = open_editor();
    EXPECT_NE(first, second);
    EXPECT_TRUE(tk::box_seam::shown().empty());  // the bad line gives no box here
    const auto lists = folio::testing::widgets_of_class(second, "Listbox");
    EXPECT_EQ(ScheduleEditorTest::rows(lists.at(0)), (Rows{"S本"}));
    EXPECT_EQ(ScheduleEditorTest::rows(lists.at(1)), (Rows{"S本 > 每個星期1:0點:0分"}));
    log = logged_lines([&] { call({call({"wm", "protocol", first, "WM_DELETE_WINDOW"})}); });
    EXPECT_FALSE(tk::window_exists(first));
    EXPECT_TRUE(tk::window_exists(second));
  }));
  // With --no-background closing still asks for a restart and logs it, but the program then
  // declines, which gives the second line.
  EXPECT_EQ(log, (std::vector<std::string>{"[info]正在重啟背景程式以套用新排程表...",
                                           "[info]呼叫reset_schedule_thread重啟後台，但已設定no_background自動忽略操作"}));
}

TEST_F(ScheduleEditorButton, ClosingAnEditorStartsANewScheduleRun) {
  folio::testing::MainWindowRun program({}, crlf({"Add>{S本}~{/opt/s}"}));
  const std::string run_line = "[排程] 參數解析完畢。 開始監控排程...";
  const std::string restart_line = "[info]正在重啟背景程式以套用新排程表...";
  bool started_again = false;
  ASSERT_TRUE(program.run([&] {
    const std::string editor = open_editor();
    // Created after the editor is open and just before it closes, so the file holds little besides
    // the output of the restart. It ends with the callback, which restores the output.
    const StdoutToFile out;
    call({call({"wm", "protocol", editor, "WM_DELETE_WINDOW"})});
    // The new run announces itself after the restart line.
    started_again = out.wait_for([&](const std::string& text) {
      // The search for the run line starts at the restart line, so an announcement by the earlier
      // run cannot be mistaken for the new one.
      const auto restart = text.find(restart_line);
      return restart != std::string::npos && text.find(run_line, restart) != std::string::npos;
    });
  }));
  EXPECT_TRUE(started_again);
}

}  // namespace
}  // namespace folio::schedule_editor
