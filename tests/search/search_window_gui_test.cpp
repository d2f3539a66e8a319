// The quick-search window under Xvfb, driven through the toolkit: its first
// state, the marquee, the folder and filter handlers, a search from start to
// its timing box, stopping and replacing a search, and saving the found
// files as books, with every box answered through the seam.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "job_window/marquee_seam.h"
#include "job_window/title_marquee.h"
#include "search/search_window.h"
#include "support/book_windows.h"
#include "support/boxes.h"
#include "support/config_files.h"
#include "support/job_windows.h"
#include "support/waits.h"
#include "support/widgets.h"
#include "tk/file_dialog.h"

namespace folio::search {
namespace {

namespace fs = std::filesystem;
using folio::testing::BoxSeen;
using folio::testing::listbox_rows;
using folio::testing::pump_for;
using folio::testing::pump_until;
using folio::testing::read_bytes;
using folio::testing::touch;
using tk::BoxAnswer;
using tk::BoxKind;
using tk::call;
using Rows = std::vector<std::string>;
using namespace std::chrono_literals;

// The hint that the filter entry shows in gray while it is empty and without focus.
const char* const kHint = "加入識別名稱";

// Drives one search window against a private config file and folder tree. open_window() builds the
// window and looks up its widgets; the helpers then press buttons, set Tcl variables and queue
// answers for boxes and dialogs. The search itself runs on other threads, so a test first waits
// for the job to settle and then pumps events until its results have reached the widgets.
class SearchWindowTest : public folio::testing::BookWindowsTest {
 protected:
  void SetUp() override {
    BookWindowsTest::SetUp();
    folio::testing::write_bytes(cfg_path(), folio::testing::crlf({"# config"}));
    // Created after the config file has been written, and filled from it by the reparse, so each
    // test starts with an empty book list unless it writes other lines.
    registry_ = std::make_unique<books::BookRegistry>(cfg_path());
    reparse(*registry_);
    // Placed beside root_, not inside it, so the searched tree contains only what the test puts
    // there.
    tree_ = root_.parent_path() / "tree";
    fs::create_directories(tree_);
  }
  // Every job that a window handed over is settled here, including those a test started and didn't
  // wait for.
  void TearDown() override {
    BookWindowsTest::TearDown();
    folio::testing::settle_jobs(jobs_);
    std::error_code ec;
    fs::permissions(tree_ / "locked", fs::perms::owner_all, ec);
  }

  // Builds the window and finds its widgets by class and position, so the indexes below depend on
  // the order in which the window creates them. The callbacks read the fixture's members at the
  // time of the call: a test may change debug_mode_ after the window is open.
  void open_window() {
    // keep_job puts each started job into jobs_, which is how the tests get hold of a job to wait
    // for it or to ask whether it was stopped.
    window_ = build_search_window({.registry = *registry_,
                                   .icon_path = (assets() / "search.ico").string(),
                                   .debug_mode = [this] { return debug_mode_; },
                                   .reparse_quietly = [this] { reparse(*registry_); },
                                   .keep_job = [this](std::shared_ptr<jobs::TreeJob> job) {
                                     jobs_.push_back(std::move(job));
                                   }});
    tk::process_pending();
    const auto lists = folio::testing::widgets_of_class(window_, "Listbox");
    found_ = lists.at(0);
    filters_ = lists.at(1);
    const auto entries = folio::testing::widgets_of_class(window_, "Entry");
    entry_ = entries.at(0);
    custom_ext_ = entries.at(1);
    bar_ = folio::testing::widgets_of_class(window_, "TProgressbar").at(0);
    // The status label has no fixed text to search for, so it is found as the first label in the
    // progress bar's parent.
    status_ = folio::testing::widgets_of_class(call({"winfo", "parent", bar_}).str(), "Label").at(0);
    checks_ = folio::testing::widgets_of_class(window_, "Checkbutton");
    // Drops boxes recorded so far, so that boxes() begins with the first one that the test itself
    // causes.
    tk::box_seam::clear();
  }

  std::string button(const std::string& text) const { return folio::testing::widget_with_text(window_, text); }
  void press(const std::string& text) { folio::testing::invoke(button(text)); }
  // Returns the value of a widget option. For options such as -variable and -listvariable that
  // value is the name of a Tcl variable, not its content.
  std::string var_of(const std::string& widget, const char* option) const {
    return call({widget, "cget", option}).str();
  }
  // Goes one step further than var_of(): "set" with a name alone returns what the variable holds.
  std::string value_of(const std::string& widget, const char* option) const {
    return call({"set", var_of(widget, option)}).str();
  }
  // Writes the linked variable instead of pressing the button. Tk redraws the check from it, and
  // the state is certain whatever it was before. The indexes are: 0 executables only, 1 same name,
  // 2 compare from the end, 3 count files, 4 print paths.
  void set_check(int index, bool on) { call({"set", var_of(checks_.at(index), "-variable"), on ? 1 : 0}); }
  std::string status() const { return var_of(status_, "-text"); }
  std::string entry_text() const { return call({entry_, "get"}).str(); }

  // The answer has to be queued before the press, since the dialog is answered while the button's
  // command runs.
  void choose(const std::string& folder) {
    tk::dialog_seam::answer_next(folder);
    press("修改搜索路徑");
  }
  // Plays the steps of a user: focus takes the gray hint away, the text goes in, and Return adds
  // it to the filter list. The events are generated directly, so the helper doesn't depend on a
  // window manager passing the focus on.
  void add_filter(const std::string& name) {
    call({"focus", "-force", entry_});
    call({"event", "generate", entry_, "<FocusIn>"});
    call({entry_, "delete", 0, "end"});
    call({entry_, "insert", 0, name});
    call({"event", "generate", entry_, "<Return>"});
    tk::process_pending();
  }
  // Copies kind, title and text only. Tests that care about a box's buttons read the seam
  // directly.
  std::vector<BoxSeen> boxes() const {
    std::vector<BoxSeen> seen;
    for (const auto& b : tk::box_seam::shown()) seen.push_back({b.kind, b.title, b.text});
    return seen;
  }

  // A tree with matches and near misses, directly in the root and below it.
  void make_tree() {
    touch(tree_ / "setup.exe");
    touch(tree_ / "setup.txt");
    touch(tree_ / "setup.EXE");
    touch(tree_ / "tools" / "setup.exe");
    touch(tree_ / "tools" / "Setup.exe");
    touch(tree_ / "tools" / "bin" / "setup_x64.exe");
    touch(tree_ / "tools" / "other.exe");
    fs::create_directories(tree_ / "empty");
  }

  std::unique_ptr<books::BookRegistry> registry_;
  std::vector<std::shared_ptr<jobs::TreeJob>> jobs_;
  fs::path tree_;
  bool debug_mode_ = false;
  std::string window_, found_, filters_, entry_, custom_ext_, bar_, status_;
  std::vector<std::string> checks_;
};

TEST_F(SearchWindowTest, OpensWithItsWidgetsTextsAndOptions) {
  open_window();
  EXPECT_EQ(call({"wm", "title", window_}).str(), "FSU 快速搜索");
  EXPECT_EQ(call({"winfo", "class", window_}).str(), "Folioware");
  EXPECT_TRUE(listbox_rows(found_).empty());
  EXPECT_TRUE(listbox_rows(filters_).empty());
  EXPECT_EQ(entry_text(), kHint);
  EXPECT_EQ(var_of(entry_, "-foreground"), "gray");
  EXPECT_EQ(call({custom_ext_, "get"}).str(), "");
  EXPECT_EQ(folio::testing::widget_with_text(window_, "尚未指定路徑").empty(), false);
  ASSERT_EQ(checks_.size(), 5u);
  const Rows texts = {"檔案必須是可執行檔\n(.exe檔)", "檔案名稱必須和識別\n名稱完全相同", "從檔案名稱尾部到\n開頭開始比對",
                      "計算指定搜索路徑檔案數量\n(如果檔案很多不推薦使用)", "向標準輸出流輸出遞歸資訊\n(Debug專用)"};
  for (std::size_t i = 0; i < checks_.size(); ++i) {
    EXPECT_EQ(var_of(checks_[i], "-text"), texts[i]);
    // Only the first option, executables only, is on in a new window.
    EXPECT_EQ(value_of(checks_[i], "-variable"), i == 0 ? "1" : "0") << texts[i];
  }
  EXPECT_EQ(call({bar_, "cget", "-value"}).to_double(), 0.0);
  EXPECT_EQ(var_of(bar_, "-mode"), "determinate");
  // The bar is tied to no variable until a search with counting ties it.
  EXPECT_EQ(var_of(bar_, "-variable"), "");
  for (const char* text : {"開始搜索", "修改搜索路徑", "刪除選取項目", "強制停止搜索", "保存找到的書籍"}) {
    const std::string b = button(text);
    EXPECT_EQ(var_of(b, "-relief"), "groove") << text;
    EXPECT_EQ(call({b, "cget", "-padx"}).to_int(), 8) << text;
  }
  EXPECT_EQ(var_of(button("強制停止搜索"), "-background"), "red");
  EXPECT_EQ(var_of(button("強制停止搜索"), "-foreground"), "white");
}

TEST_F(SearchWindowTest, MarqueeRotatesTheTextEveryHalfSecond) {
  open_window();
  // Each step gives the label the text and then the text rotated once (the
  // first steps may have come while the window opened): from the text on,
  // the label shows each text rotated once more than the one before.
  const std::string text = "尚未開始搜索   ";
  // A text is a rotation of another exactly when both have the same length and the first occurs in
  // the second written twice.
  const auto is_marquee_text = [&](const std::string& t) {
    return t.size() == text.size() && (text + text).find(t) != std::string::npos;
  };
  std::vector<std::string> seen{status()};
  // Records the label's texts from here on, so that no step is lost between two looks at the
  // widget.
  const folio::testing::LabelTexts shown(status_);
  ASSERT_TRUE(pump_until([&] { return shown.changes().size() >= 4; }));
  for (const std::string& t : shown.changes()) {
    // Leaves out repeats of the text just seen, so neighbouring entries always differ.
    if (t != seen.back()) seen.push_back(t);
  }
  // The index of the first marquee text. It is 1 when the label still showed something else at the
  // start.
  std::size_t first = 0;
  if (!is_marquee_text(seen[0])) {
    first = 1;
    EXPECT_EQ(seen[1], text);  // the first step shows the text itself first
  }
  // Three marquee texts are needed for the two rotations compared below.
  ASSERT_GE(seen.size(), first + 3);
  for (std::size_t i = first; i < first + 2; ++i) EXPECT_EQ(seen[i + 1], job_window::rotate_left(seen[i])) << i;
  EXPECT_EQ(job_window::marquee_seam::runs_alive(), 1);
}

TEST_F(SearchWindowTest, PathLabelShowsThirtyCharactersAndShortensThirtyOne) {
  open_window();
  // 5 characters of folder and 25 letters make exactly 30. The folder need not exist, because
  // choosing a path only changes the label.
  const std::string thirty = "/tmp/" + std::string(25, 'p');
  choose(thirty);
  EXPECT_FALSE(folio::testing::widget_with_text(window_, "目前路徑:\n" + thirty).empty());
  choose(thirty + "q");
  EXPECT_FALSE(folio::testing::widget_with_text(window_, "目前路徑:\n" + thirty.substr(0, 27) + "...").empty());
  // A cancelled dialog keeps the path.
  choose("");
  EXPECT_FALSE(folio::testing::widget_with_text(window_, "目前路徑:\n" + thirty.substr(0, 27) + "...").empty());
  // The cancelled dialog counts as well: three calls, each with the search window as its parent.
  EXPECT_EQ(tk::dialog_seam::shown().size(), 3u);
  for (const auto& dialog : tk::dialog_seam::shown()) EXPECT_EQ(dialog.parent, window_);
}

TEST_F(SearchWindowTest, FilterEntryHintTypingAndDeletingRows) {
  open_window();
  call({"focus", "-force", entry_});
  call({"event", "generate", entry_, "<FocusIn>"});
  EXPECT_EQ(entry_text(), "");
  EXPECT_EQ(var_of(entry_, "-foreground"), "black");
  // Return is sent right after the focus cleared the hint, so the entry is truly empty. The hint
  // itself must not become a filter.
  call({"event", "generate", entry_, "<Return>"});  // empty: nothing added
  EXPECT_TRUE(listbox_rows(filters_).empty());
  call({"event", "generate", entry_, "<FocusOut>"});
  EXPECT_EQ(entry_text(), kHint);
  EXPECT_EQ(var_of(entry_, "-foreground"), "gray");

  // Blanks and repeated names are accepted as they are; only an empty entry is ignored. After each
  // Return the entry is empty again.
  for (const char* name : {"abc", "  ", "abc", "last"}) add_filter(name);
  EXPECT_EQ(listbox_rows(filters_), (Rows{"abc", "  ", "abc", "last"}));
  EXPECT_EQ(entry_text(), "");

  // No row selected: nothing changes.
  press("刪除選取項目");
  EXPECT_EQ(listbox_rows(filters_).size(), 4u);
  // A found row selected, then a filter row: only the filter row goes.
  call({"set", var_of(found_, "-listvariable"), tk::Obj::list(Rows{"/x/a.exe", "/x/b.exe"})});
  call({found_, "selection", "set", 1});
  call({filters_, "selection", "set", 1});
  press("刪除選取項目");
  EXPECT_EQ(listbox_rows(filters_), (Rows{"abc", "abc", "last"}));
  EXPECT_EQ(listbox_rows(found_), (Rows{"/x/a.exe", "/x/b.exe"}));
  // With only a found row selected, the same button deletes from the found list, so one button
  // serves both lists.
  call({found_, "selection", "set", 0});
  press("刪除選取項目");
  EXPECT_EQ(listbox_rows(found_), (Rows{"/x/b.exe"}));
}

TEST_F(SearchWindowTest, SearchRunsToItsTimingBoxAndTheMarqueeComesBack) {
  make_tree();
  open_window();
  add_filter("setup");
  choose(tree_.string());
  std::vector<std::string> log;
  log = folio::testing::logged_lines([&] {
    press("開始搜索");
    // The job has been handed over by the time the press returns, so it can be waited for without
    // pumping first.
    ASSERT_EQ(jobs_.size(), 1u);
    ASSERT_TRUE(jobs_[0]->wait_settled(folio::testing::wait_limit()));
    // The settled job has only queued its last steps for the window. They take effect, and the box
    // appears, while events are pumped on this thread.
    ASSERT_TRUE(pump_until([&] { return !tk::box_seam::shown().empty(); }));
    ASSERT_TRUE(folio::testing::pump_until_idle());
  });
  const Rows found = listbox_rows(found_);
  // Compared as a set, since the order of paths from the root and from the workers isn't this
  // test's subject.
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{(tree_ / "setup.exe").string(), (tree_ / "tools" / "setup.exe").string(),
                                   (tree_ / "tools" / "bin" / "setup_x64.exe").string()}));
  const auto seen = boxes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "資訊");
  // The count covers all seven files of the tree, matching or not.
  EXPECT_EQ(seen[0].text, "搜索成功! \n總共耗時 00小時:00分:00秒\n共搜索 7 個檔案。");
  for (const char* line : {"Filter List : ['setup']", "File must be executable : True", "[FSearch] 主搜索線程已啟動!",
                           "[info]循環標題已停止運行", "[FSearch]開啟子線程數:  2", "[info]清理中..."}) {
    // Only the presence of these lines is checked, because the workers' lines may fall between
    // them. The two child threads are for tools and empty.
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  }
  // Idle again: the bar is empty and determinate, the marquee runs.
  EXPECT_EQ(var_of(bar_, "-mode"), "determinate");
  EXPECT_EQ(call({bar_, "cget", "-value"}).to_double(), 0.0);
  EXPECT_NE(status().find("搜索"), std::string::npos) << status();
  EXPECT_EQ(job_window::marquee_seam::runs_alive(), 1);
}

TEST_F(SearchWindowTest, CountingModeTiesTheBarAndCountsEveryExaminedFile) {
  make_tree();
  open_window();
  add_filter("setup");
  set_check(3, true);  // counting
  choose(tree_.string());
  std::string progress_var;
  double maximum = 0;
  press("開始搜索");
  ASSERT_TRUE(jobs_.back()->wait_settled(folio::testing::wait_limit()));
  ASSERT_TRUE(pump_until([&] { return !tk::box_seam::shown().empty(); }));
  // Read after the search has ended: the bar keeps the variable and the maximum it was given, so
  // both can still be checked here.
  progress_var = var_of(bar_, "-variable");
  maximum = call({bar_, "cget", "-maximum"}).to_double();
  EXPECT_FALSE(progress_var.empty());
  // All seven files of the tree, which has no links or special files that could make the counted
  // and examined numbers differ.
  EXPECT_EQ(maximum, 7.0);
  // After the clean-up the variable is back at 0.
  EXPECT_EQ(call({"set", progress_var}).to_int(), 0);
}

TEST_F(SearchWindowTest, StopEndsTheSearchQuietlyAndKeepsTheOldRows) {
  // 1600 matching files in 40 folders, so that a stop that came to nothing would leave rows in the
  // found list.
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 40; ++f) touch(tree_ / ("d" + std::to_string(d)) / ("setup" + std::to_string(f) + ".exe"));
  open_window();
  add_filter("setup");
  choose(tree_.string());
  // Stands for the result of an earlier search. A stopped search must leave it alone, not empty
  // it.
  call({"set", var_of(found_, "-listvariable"), tk::Obj::list(Rows{"/old/row.exe"})});
  const auto log = folio::testing::logged_lines([&] {
    press("開始搜索");
    // Pressed without pumping events in between, so the job has had no chance to deliver a result
    // to the window.
    press("強制停止搜索");
    EXPECT_EQ(status(), "正在停止...");
    ASSERT_TRUE(jobs_.back()->wait_settled(folio::testing::wait_limit()));
    ASSERT_TRUE(folio::testing::pump_until_idle());
  });
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(listbox_rows(found_), (Rows{"/old/row.exe"}));
  // The job's own lines in order (the workers' lines may come between).
  Rows own;
  // Keeps the "[info]" lines in their order, so workers' lines can't break up the sequence that is
  // compared below.
  for (const auto& line : log)
    if (line.starts_with("[info]")) own.push_back(line);
  const auto stopping = std::find(own.begin(), own.end(), "[info]正在中止搜索工作...");
  ASSERT_NE(stopping, own.end());
  // The three lines must follow each other: the stop is announced, then confirmed, and only then
  // does the clean-up begin.
  EXPECT_EQ(Rows(stopping, std::min(stopping + 3, own.end())),
            (Rows{"[info]正在中止搜索工作...", "[info]搜索工作已終止!", "[info]清理中..."}));
  EXPECT_NE(status(), "正在停止...");
}

TEST_F(SearchWindowTest, SecondStartAsksAndYesReplacesTheRunningSearch) {
  make_tree();
  open_window();
  add_filter("setup");
  choose(tree_.string());
  press("開始搜索");
  // The running flag is set at once: a quick second press asks first. No
  // keeps the running search.
  tk::box_seam::answer_next(BoxAnswer::no);
  press("開始搜索");
  // Answering No starts nothing: the job from the first press stays the only one.
  EXPECT_EQ(jobs_.size(), 1u);
  ASSERT_EQ(tk::box_seam::shown().size(), 1u);
  EXPECT_EQ(tk::box_seam::shown()[0].text, "已有一個搜索器正在運行，需要停止目前的搜索器並開啟新工作嗎?");
  EXPECT_EQ(tk::box_seam::shown()[0].buttons, tk::BoxButtons::yes_no);
  tk::box_seam::clear();

  // Yes stops it and starts a search with the new filter at once.
  call({"set", var_of(filters_, "-listvariable"), tk::Obj::list(Rows{"other"})});
  set_check(0, true);
  tk::box_seam::answer_next(BoxAnswer::yes);
  press("開始搜索");
  // The new job is started within the same press, without waiting for the old one to end. Both
  // exist side by side for a while, which is why the old one's results have to be kept away from
  // the window.
  ASSERT_EQ(jobs_.size(), 2u);
  EXPECT_TRUE(jobs_[0]->stop_requested());
  EXPECT_FALSE(jobs_[1]->stop_requested());
  ASSERT_TRUE(jobs_[0]->wait_settled(folio::testing::wait_limit()));
  ASSERT_TRUE(jobs_[1]->wait_settled(folio::testing::wait_limit()));
  // Two boxes are expected since the last clear: the question and the new search's timing box.
  ASSERT_TRUE(pump_until([&] { return tk::box_seam::shown().size() >= 2; }));
  ASSERT_TRUE(folio::testing::pump_until_idle());
  // Only the new search's rows and timing box reach the window.
  EXPECT_EQ(listbox_rows(found_), (Rows{(tree_ / "tools" / "other.exe").string()}));
  // Counts every timing box, so one from the replaced search would be noticed as a second.
  int timing_boxes = 0;
  for (const auto& b : tk::box_seam::shown()) timing_boxes += b.text.starts_with("搜索成功!");
  EXPECT_EQ(timing_boxes, 1);
  EXPECT_EQ(job_window::marquee_seam::runs_alive(), 1);
}

TEST_F(SearchWindowTest, ChecksBeforeStartingRefuseWithTheirBoxes) {
  open_window();
  // No folder.
  press("開始搜索");
  // A network folder: refused, and the path is forgotten.
  choose("//server/share/games");
  // The refusal also resets the chosen path. The press after it therefore meets the "no path"
  // warning, not the network warning again.
  press("開始搜索");
  EXPECT_FALSE(folio::testing::widget_with_text(window_, "尚未指定路徑").empty());
  press("開始搜索");
  EXPECT_EQ(boxes(), (std::vector<BoxSeen>{
                         {BoxKind::warning, "警告", "尚未選取路徑或路徑不可用!"},
                         {BoxKind::warning, "警告",
                          "不能在網路硬碟進行搜索!請為在 設定>掛載網路硬碟 為其分配一個磁碟機代號再嘗試搜索。"},
                         {BoxKind::warning, "警告", "尚未選取路徑或路徑不可用!"},
                     }));
  EXPECT_TRUE(jobs_.empty());

  // Debug mode and the print option: the warning and the question come
  // first; No starts nothing and shows nothing more.
  tk::box_seam::clear();
  // Takes effect although the window is already open, since the window asks for the flag through a
  // callback.
  debug_mode_ = true;
  set_check(4, true);
  tk::box_seam::answer_next(BoxAnswer::ok);
  // The answers are used in the order they were queued: OK closes the warning, No declines the
  // question.
  tk::box_seam::answer_next(BoxAnswer::no);
  press("開始搜索");
  const auto seen = boxes();
  // No path is set at this point, yet the "no path" warning is missing: the debug question comes
  // before the path check, and No ends the press there.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].title, "警告");
  EXPECT_EQ(seen[1], (BoxSeen{BoxKind::info, "資訊", "您確定要繼續嗎?"}));
  EXPECT_TRUE(jobs_.empty());
}

TEST_F(SearchWindowTest, UnreadableRootEndsWithAnErrorBoxAndAnIdleWindow) {
  open_window();
  // This folder is never created. Choosing it is accepted, and the error comes only from the
  // search itself.
  choose((tree_ / "gone").string());
  press("開始搜索");
  ASSERT_TRUE(jobs_.back()->wait_settled(folio::testing::wait_limit()));
  ASSERT_TRUE(pump_until([&] { return !tk::box_seam::shown().empty(); }));
  EXPECT_EQ(boxes(), (std::vector<BoxSeen>{{BoxKind::error, "錯誤", "無法讀取搜索路徑:\n" + (tree_ / "gone").string()}}));
  ASSERT_TRUE(folio::testing::pump_until_idle());
  // Idle: a new start asks no question.
  tk::box_seam::clear();
  choose(tree_.string());
  press("開始搜索");
  EXPECT_TRUE(tk::box_seam::shown().empty());
  // The second search really started, which shows that the failed one cleared the running flag.
  // Its job is settled in TearDown().
  EXPECT_EQ(jobs_.size(), 2u);
}

TEST_F(SearchWindowTest, ClosingStopsTheMarqueeButTheSearchStillEndsWithItsBox) {
  make_tree();
  open_window();
  add_filter("setup");
  choose(tree_.string());
  folio::testing::logged_lines([&] {
    press("開始搜索");
    // Asked for without a command, "wm protocol" returns the handler that the window registered;
    // the outer call then runs it, as the close button would.
    call({call({"wm", "protocol", window_, "WM_DELETE_WINDOW"})});  // the frame's close button
    ASSERT_FALSE(tk::window_exists(window_));
    ASSERT_TRUE(jobs_.back()->wait_settled(folio::testing::wait_limit()));
    // The box doesn't need the closed window: the job's last steps still run once events are
    // pumped.
    ASSERT_TRUE(pump_until([&] { return !tk::box_seam::shown().empty(); }));
    ASSERT_TRUE(job_window::marquee_seam::wait_all_ended(folio::testing::wait_limit()));
  });
  EXPECT_TRUE(boxes().at(0).text.starts_with("搜索成功! \n"));
  // Closing is not a stop: the job ran to its regular end.
  EXPECT_FALSE(jobs_.back()->stop_requested());
}

TEST_F(SearchWindowTest, SavingMakesDistinctNamesAndReportsTakenOnes) {
  open_window();
  // Two files share the base name "setup", so the second gets a counter, and "tool" has no
  // extension to remove.
  const Rows rows = {"/opt/a/setup.exe", "/opt/b/setup.exe", "/opt/tool"};
  call({"set", var_of(found_, "-listvariable"), tk::Obj::list(rows)});
  press("保存找到的書籍");
  EXPECT_EQ(boxes(), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "保存中..."},
                                          {BoxKind::info, "資訊", "所有書籍保存成功!"}}));
  // The file is compared byte by byte: the line that was there stays first, the new ones follow in
  // the order of the rows, and all end in CR LF.
  EXPECT_EQ(read_bytes(cfg_path()),
            folio::testing::crlf({"# config", "Add>{setup}~{/opt/a/setup.exe}", "Add>{setup (1)}~{/opt/b/setup.exe}",
                                  "Add>{tool}~{/opt/tool}"}));
  EXPECT_EQ(registry_->books_dict().names(), (Rows{"setup", "setup (1)", "tool"}));

  // Again: every book is taken, and the warning lists them all.
  tk::box_seam::clear();
  press("保存找到的書籍");
  const auto seen = boxes();
  // The names come out the same as in the first save, counters included, because they are made
  // from the rows alone. Names already in the registry don't push them further; they are refused
  // instead.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (BoxSeen{BoxKind::warning, "警告",
                              "某些書籍加入失敗:\nsetup: /opt/a/setup.exe\nsetup (1): /opt/b/setup.exe\ntool: /opt/tool\n"
                              "\n如果您想要加入這些書籍，請刪除已被舊書籍占用的名稱，\n再嘗試保存一次。"}));
}

TEST_F(SearchWindowTest, SavingAFileNameThatCannotBeAnAddLineReportsIt) {
  open_window();
  // A ">" also separates the parts of an "Add>" line, so this name is refused. The row after it is
  // still saved.
  call({"set", var_of(found_, "-listvariable"), tk::Obj::list(Rows{"/opt/a>b.exe", "/opt/ok.exe"})});
  press("保存找到的書籍");
  EXPECT_EQ(boxes().back(),
            (BoxSeen{BoxKind::warning, "警告",
                     "某些書籍加入失敗:\na>b: /opt/a>b.exe\n\n如果您想要加入這些書籍，請刪除已被舊書籍占用的名稱，\n再嘗試保存一次。"}));
  EXPECT_EQ(registry_->books_dict().names(), (Rows{"ok"}));
}

// All rows go into config.ini in one rewrite, which leaves the lines and the
// log lines that adding them one after the other left.
TEST_F(SearchWindowTest, SavingWritesEveryRowAtOnceWithTheLogOfOneAddAfterAnother) {
  // One book and an empty line are there beforehand. The save must keep both, and must refuse the
  // row whose base name is "taken".
  folio::testing::write_bytes(cfg_path(), folio::testing::crlf({"# config", "", "Add>{taken}~{/old/taken.exe}"}));
  reparse(*registry_);
  open_window();
  call({"set", var_of(found_, "-listvariable"),
        tk::Obj::list(Rows{"/opt/a/setup.exe", "/opt/taken.exe", "/opt/b/setup.exe", "/opt/tool"})});
  std::vector<std::string> log;
  log = folio::testing::logged_lines([&] { press("保存找到的書籍"); });
  // Keeps the lines about adding books and drops the rest, so other log output doesn't affect the
  // comparison.
  std::erase_if(log, [](const std::string& line) {
    return !line.starts_with("[OpenBook]") && !line.starts_with("[info]新增") && !line.starts_with("[err]");
  });
  // The reload's own lines come after the save's.
  log.resize(std::min<std::size_t>(log.size(), 7));
  EXPECT_EQ(log, (Rows{"[OpenBook]Book name \"setup\" added to books dict!", "[info]新增 setup 到配置檔案",
                       "[err]書籍 taken 已存在，已取消加入至映射表工作",
                       "[OpenBook]Book name \"setup (1)\" added to books dict!", "[info]新增 setup (1) 到配置檔案",
                       "[OpenBook]Book name \"tool\" added to books dict!", "[info]新增 tool 到配置檔案"}));
  EXPECT_EQ(read_bytes(cfg_path()),
            folio::testing::crlf({"# config", "", "Add>{taken}~{/old/taken.exe}", "Add>{setup}~{/opt/a/setup.exe}",
                                  "Add>{setup (1)}~{/opt/b/setup.exe}", "Add>{tool}~{/opt/tool}"}));
  EXPECT_EQ(boxes().back(), (BoxSeen{BoxKind::warning, "警告",
                                     "某些書籍加入失敗:\ntaken: /opt/taken.exe\n"
                                     "\n如果您想要加入這些書籍，請刪除已被舊書籍占用的名稱，\n再嘗試保存一次。"}));
  // The refused row leaves no gap: the old book comes first, then the three new ones in row order.
  EXPECT_EQ(registry_->books_dict().names(), (Rows{"taken", "setup", "setup (1)", "tool"}));
}

// A file name that is not UTF-8 (from an old Big5 or GBK archive) is shown
// readably, and saving refuses it like a name with ">": config.ini stays
// readable and keeps every other book.
TEST_F(SearchWindowTest, AFoundNameThatIsNotUtf8IsShownReadablyAndSavingListsItAmongTheFailures) {
  // The hex escape ends at the "x", which is no hex digit, so the name holds the single byte FF
  // followed by "x.exe".
  const std::string raw_name = "setup\xFFx.exe";
  touch(tree_ / "sub" / "setup.exe");
  touch(tree_ / "sub" / raw_name);
  touch(tree_ / "sub" / "setup\xB0\xAE.exe");
  open_window();
  add_filter("setup");
  choose(tree_.string());
  press("開始搜索");
  ASSERT_EQ(jobs_.size(), 1u);
  ASSERT_TRUE(jobs_[0]->wait_settled(folio::testing::wait_limit()));
  ASSERT_TRUE(pump_until([&] { return !tk::box_seam::shown().empty(); }));
  const std::string sub = (tree_ / "sub").string();
  const Rows found = listbox_rows(found_);
  // Each byte that can't be decoded becomes one replacement character: one for FF, two for B0 AE.
  // The rows show these texts, not the raw bytes of the names.
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{sub + "/setup.exe", sub + "/setup\uFFFDx.exe", sub + "/setup\uFFFD\uFFFD.exe"}));

  // The row of the Big5 name is deleted; the other rows keep their paths.
  const auto big5 = std::find(found.begin(), found.end(), sub + "/setup\uFFFD\uFFFD.exe");
  // The index taken from the copied rows fits the list box, as nothing has changed the list since
  // it was read.
  call({found_, "selection", "set", static_cast<int>(big5 - found.begin())});
  press("刪除選取項目");
  ASSERT_EQ(listbox_rows(found_).size(), 2u);

  // Removes the search's timing box, so that the boxes seen below come from the save.
  tk::box_seam::clear();
  press("保存找到的書籍");
  EXPECT_EQ(boxes().back(), (BoxSeen{BoxKind::warning, "警告",
                                     "某些書籍加入失敗:\nsetup\uFFFDx: " + sub + "/setup\uFFFDx.exe\n"
                                     "\n如果您想要加入這些書籍，請刪除已被舊書籍占用的名稱，\n再嘗試保存一次。"}));
  EXPECT_EQ(read_bytes(cfg_path()), folio::testing::crlf({"# config", "Add>{setup}~{" + sub + "/setup.exe}"}));
  EXPECT_EQ(registry_->books_dict().names(), (Rows{"setup"}));
}

TEST_F(SearchWindowTest, SavingAnEmptyListOrCancellingTheLongListQuestionWritesNothing) {
  open_window();
  // The content before any save, for comparison after the long-list question is cancelled.
  const std::string before = read_bytes(cfg_path());
  press("保存找到的書籍");
  EXPECT_EQ(boxes(), (std::vector<BoxSeen>{{BoxKind::warning, "警告", "書籍列表是空的，已取消操作。"}}));

  Rows many;
  // 128 rows are the smallest list that brings up the question; the last part of the test takes
  // one away.
  for (int i = 0; i < 128; ++i) many.push_back("/opt/f" + std::to_string(i) + ".exe");
  call({"set", var_of(found_, "-listvariable"), tk::Obj::list(many)});
  tk::box_seam::clear();
  tk::box_seam::answer_next(BoxAnswer::cancel);
  press("保存找到的書籍");
  // The question is the only box: cancelling ends the save before its "saving" message.
  ASSERT_EQ(tk::box_seam::shown().size(), 1u);
  EXPECT_EQ(tk::box_seam::shown()[0].title, "警告");
  EXPECT_EQ(tk::box_seam::shown()[0].text,
            "書籍書量超過預設閥值(128)，您確定要繼續加入嗎?\n(加入期間可能使視窗暫時凍結)");
  EXPECT_EQ(tk::box_seam::shown()[0].buttons, tk::BoxButtons::ok_cancel);
  EXPECT_EQ(read_bytes(cfg_path()), before);
  EXPECT_TRUE(registry_->books_dict().names().empty());

  // 127 rows ask nothing.
  many.pop_back();
  call({"set", var_of(found_, "-listvariable"), tk::Obj::list(many)});
  tk::box_seam::clear();
  press("保存找到的書籍");
  const auto seen = boxes();
  // Just the two boxes of a normal save, the "saving" message and the closing one, with no
  // question before them.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "保存中...");
  EXPECT_EQ(registry_->books_dict().names().size(), 127u);
}

}  // namespace
}  // namespace folio::search
