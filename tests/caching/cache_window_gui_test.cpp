// The caching window under Xvfb, driven through the toolkit: its first state
// and marquee, the checks before a copy, a copy from start to its timing box
// checked with diff -r, stopping, replacing and closing, with every box
// answered through the seam.
#include "caching/cache_window.h"

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "caching/core/copy_job.h"
#include "job_window/marquee_seam.h"
#include "support/boxes.h"
#include "support/config_files.h"
#include "support/desktop.h"
#include "support/job_windows.h"
#include "support/own_screen.h"
#include "support/run_capture.h"
#include "support/tk_fixture.h"
#include "support/waits.h"
#include "support/widgets.h"
#include "tk/file_dialog.h"

namespace folio::caching {
namespace {

namespace fs = std::filesystem;
using folio::testing::BoxSeen;
using folio::testing::pump_for;
using folio::testing::pump_until;
using folio::testing::touch;
using tk::BoxAnswer;
using tk::BoxKind;
using tk::call;
using Rows = std::vector<std::string>;
using namespace std::chrono_literals;

// Exercises the caching window with real copies between two temporary folders, src_ and dest_.
// open_window() builds it and finds its widgets; choose_both() and press() act as the user;
// finish_last_job() waits until the copy and its boxes are through, after which boxes, log,
// widgets and files are compared. Jobs started by the window are collected in jobs_, which lets a
// test wait for one even after its window has closed. Unscripted boxes are answered by default;
// tests that must look at an open box switch that off. The laptop tests run the same fixture in a
// child process on a screen of its own.
class CacheWindowTest : public folio::testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    tk::box_seam::answer_unscripted_by_default(true);
    src_ = dir_.path() / "books";
    dest_ = dir_.path() / "cache";
    fs::create_directories(src_);
    fs::create_directories(dest_);  // the folder dialog gives folders that exist
  }
  void TearDown() override {
    TkTest::TearDown();
    // Jobs are settled before the members are destroyed, because a copy still running would be
    // working in the folders under dir_.
    folio::testing::settle_jobs(jobs_);
  }

  void open_window() {
    // The callbacks capture the fixture: debug_mode_ is read at each call, so a test can change it
    // after the window is built, and jobs_ shares ownership of every job handed over.
    window_ = build_cache_window({.owner = ".",
                                  .icon_path = (fs::path(FOLIOWARE_SOURCE_DIR) / "assets" / "download2.ico").string(),
                                  .debug_mode = [this] { return debug_mode_; },
                                  .keep_job = [this](std::shared_ptr<jobs::TreeJob> job) {
                                    jobs_.push_back(std::move(job));
                                  }});
    bar_ = folio::testing::widgets_of_class(window_, "TProgressbar").at(0);
    // The search starts at the bar's parent, so a label elsewhere in the window is not taken for
    // the status line.
    status_ = folio::testing::widgets_of_class(call({"winfo", "parent", bar_}).str(), "Label").at(0);
    checks_ = folio::testing::widgets_of_class(window_, "Checkbutton");
  }

  std::string button(const std::string& text) const { return folio::testing::widget_with_text(window_, text); }
  void press(const std::string& text) { folio::testing::invoke(button(text)); }
  std::string status() const { return call({status_, "cget", "-text"}).str(); }
  // Writes the variable behind the checkbutton. That changes the box's state without running a
  // command attached to the button.
  void set_check(int index, bool on) { call({"set", call({checks_.at(index), "cget", "-variable"}), on ? 1 : 0}); }
  // Each folder is queued just before the press that asks for it, so source and destination cannot
  // be swapped.
  void choose_both() {
    tk::dialog_seam::answer_next(src_.string());
    press("更改緩存來源");
    tk::dialog_seam::answer_next(dest_.string());
    press("更改緩存目的地");
  }
  std::vector<BoxSeen> boxes() const {
    std::vector<BoxSeen> seen;
    for (const auto& b : tk::box_seam::shown()) seen.push_back({b.kind, b.title, b.text});
    return seen;
  }
  // Waits for the job started last, its steps and its boxes.
  void finish_last_job(std::size_t boxes_expected = 1) {
    ASSERT_FALSE(jobs_.empty());
    ASSERT_TRUE(jobs_.back()->wait_settled(folio::testing::wait_limit()));
    ASSERT_TRUE(pump_until([&] { return tk::box_seam::shown().size() >= boxes_expected; }));
    ASSERT_TRUE(folio::testing::pump_until_idle());
  }

  // Four files, one of them 100,000 bytes and one with mode 0750, plus empty folders, one of them
  // nested. The copy test relies on the count of four.
  void make_tree() {
    touch(src_ / "top.txt", "top");
    touch(src_ / "novel" / "chapter1.txt", "one");
    touch(src_ / "novel" / "art" / "cover.png", std::string(100000, 'p'));
    touch(src_ / "tools" / "run.sh", "#!/bin/sh\n");
    ::chmod((src_ / "tools" / "run.sh").c_str(), 0750);
    fs::create_directories(src_ / "tools" / "empty" / "deeper");
    fs::create_directories(src_ / "empty");
  }

  folio::testing::TempDir dir_;
  fs::path src_, dest_;
  std::vector<std::shared_ptr<jobs::TreeJob>> jobs_;
  bool debug_mode_ = false;
  std::string window_, bar_, status_;
  std::vector<std::string> checks_;
};

TEST_F(CacheWindowTest, OpensWithItsWidgetsAndTheMarqueeFollows) {
  open_window();
  EXPECT_EQ(status(), "緩存訊息");  // until the marquee's first step
  // Attached after the resting text was read, so the first change it records is the marquee's
  // first step.
  const folio::testing::LabelTexts shown(status_);
  EXPECT_EQ(call({"wm", "title", window_}).str(), "緩存");
  EXPECT_EQ(call({"winfo", "parent", window_}).str(), ".");
  ASSERT_EQ(checks_.size(), 2u);
  EXPECT_EQ(call({checks_[0], "cget", "-text"}).str(), "向標準輸出流輸出遞歸資訊");
  EXPECT_EQ(call({checks_[1], "cget", "-text"}).str(), "計算指定搜索路徑檔案數量\n(如果檔案很多不推薦使用)");
  EXPECT_EQ(call({checks_[1], "cget", "-state"}).str(), "active");
  for (const auto& c : checks_) EXPECT_EQ(call({"set", call({c, "cget", "-variable"})}).str(), "0");
  EXPECT_FALSE(call({bar_, "cget", "-variable"}).str().empty());
  EXPECT_EQ(call({"set", call({bar_, "cget", "-variable"})}).to_int(), 0);
  const std::pair<const char*, const char*> colours[] = {
      {"更改緩存來源", "#85e2ff"}, {"更改緩存目的地", "#14db2e"}, {"開始緩存", "#ffd500"}, {"中止緩存", "#db3214"}};
  for (const auto& [text, bg] : colours) {
    EXPECT_EQ(call({button(text), "cget", "-background"}).str(), bg);
    EXPECT_EQ(call({button(text), "cget", "-relief"}).str(), "groove");
  }
  // The marquee's first steps, in order: each gives the label the text and
  // then the text rotated once.
  EXPECT_TRUE(pump_until([&] { return shown.changes().size() >= 3; }));
  const std::vector<std::string> steps = shown.changes();
  ASSERT_GE(steps.size(), 3u);
  // Each step moves the first character to the end: "尚" goes behind the three trailing spaces,
  // then "未" follows it. Only the first three are compared, since the marquee may have moved on by
  // now.
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 3),
            (std::vector<std::string>{"尚未開始緩存   ", "未開始緩存   尚", "開始緩存   尚未"}));
  call({"wm", "geometry", window_});
  // Runs the pending layout work; until that is done the toolkit does not report the final width
  // and height.
  tk::call({"update", "idletasks"});
  EXPECT_EQ(call({"winfo", "width", window_}).to_int(), 500);
  EXPECT_EQ(call({"winfo", "height", window_}).to_int(), 320);
}

TEST_F(CacheWindowTest, ChecksBeforeACopy) {
  open_window();
  press("開始緩存");
  tk::dialog_seam::answer_next(src_.string());
  press("更改緩存來源");
  press("開始緩存");
  // A cancelled dialog keeps nothing new: the destination stays unset.
  tk::dialog_seam::answer_next("");
  press("更改緩存目的地");
  press("開始緩存");
  // One warning for each start so far: nothing chosen, source only, and source with a cancelled
  // destination.
  EXPECT_EQ(boxes(), (std::vector<BoxSeen>(3, {BoxKind::warning, "警告", "尚未選取路徑!"})));
  // Both folder dialogs belong to the caching window.
  ASSERT_EQ(tk::dialog_seam::shown().size(), 2u);
  for (const auto& dialog : tk::dialog_seam::shown()) EXPECT_EQ(dialog.parent, window_);
  EXPECT_TRUE(jobs_.empty());

  // Debug mode and the trace option: the warning and the question first;
  // No starts nothing, Yes goes on to the path check.
  tk::box_seam::clear();
  debug_mode_ = true;
  set_check(0, true);
  tk::box_seam::answer_next(BoxAnswer::ok);
  // Answers are used in order: ok closes the warning, no refuses the question. That leaves two
  // boxes, as the path check is not reached.
  tk::box_seam::answer_next(BoxAnswer::no);
  press("開始緩存");
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[0].text,
            "在開啟Debug視窗時緩存(且打開向標準輸出流輸出遞歸資訊功能)會導致視窗更新堵塞甚至停止運行(直到緩存結束)。");
  EXPECT_EQ(boxes()[1], (BoxSeen{BoxKind::info, "資訊", "您確定要繼續嗎?"}));
  tk::box_seam::clear();
  tk::box_seam::answer_next(BoxAnswer::ok);
  tk::box_seam::answer_next(BoxAnswer::yes);
  press("開始緩存");
  // After yes, the path check runs and adds the third box, because the destination is still unset.
  ASSERT_EQ(boxes().size(), 3u);
  EXPECT_EQ(boxes()[2], (BoxSeen{BoxKind::warning, "警告", "尚未選取路徑!"}));
  EXPECT_TRUE(jobs_.empty());
}

TEST_F(CacheWindowTest, CopyEndsWithItsTimingBoxAndEqualsTheSource) {
  make_tree();
  open_window();
  set_check(1, true);  // counting
  choose_both();
  const auto log = folio::testing::logged_lines([&] {
    press("開始緩存");
    finish_last_job();
  });
  // diff -r compares names and contents but not permissions, which is why the mode of run.sh is
  // read separately below.
  const auto diff = folio::testing::run_capture({"diff", "-r", src_.string(), dest_.string()});
  EXPECT_EQ(diff.status, 0) << diff.out;
  struct stat st {};
  ASSERT_EQ(::stat((dest_ / "tools" / "run.sh").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
  // sticky.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_TRUE(fs::is_directory(dest_ / "tools" / "empty" / "deeper"));
  EXPECT_TRUE(fs::is_directory(dest_ / "empty"));
  // The text expects zero seconds, so this tree has to stay small enough to be copied in under a
  // second. The 4 is the number of files in make_tree().
  EXPECT_EQ(boxes(), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "緩存成功! \n總共耗時 00小時:00分:00秒\n共緩存 4 個檔案。"}}));
  // The bar kept the count as its maximum; the variable is back at 0.
  EXPECT_EQ(call({bar_, "cget", "-maximum"}).to_double(), 4.0);
  EXPECT_EQ(call({"set", call({bar_, "cget", "-variable"})}).to_int(), 0);
  // The lines are looked up one by one with no order required, since more than one thread writes
  // to the log.
  for (const char* line : {"[FCopy] 主線程已啟動!", "[info]循環標題已停止運行", "[FCopy]開啟子線程數:  3", "[info]清理中..."})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  // The marquee runs again.
  EXPECT_NE(status().find("緩存"), std::string::npos) << status();
  // One run means the marquee was started again after the copy and not started twice.
  EXPECT_EQ(job_window::marquee_seam::runs_alive(), 1);

  // A second copy over the first replaces its files.
  touch(src_ / "novel" / "chapter1.txt", "one, revised");
  tk::box_seam::clear();
  press("開始緩存");
  finish_last_job();
  EXPECT_EQ(folio::testing::read_bytes(dest_ / "novel" / "chapter1.txt"), "one, revised");
}

TEST_F(CacheWindowTest, FailedCopiesAreListedAfterTheTimingBox) {
  make_tree();
  // Two sources that cannot be copied: a link whose target does not exist, and a pipe, which is
  // not a regular file.
  fs::create_symlink(src_ / "nowhere", src_ / "novel" / "broken");
  ASSERT_EQ(::mkfifo((src_ / "tools" / "pipe").c_str(), 0600), 0);
  open_window();
  choose_both();
  press("開始緩存");
  finish_last_job(2);
  const auto seen = boxes();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].text.starts_with("緩存成功! \n")) << seen[0].text;
  EXPECT_EQ(seen[1].kind, BoxKind::warning);
  // Each failure is searched for on its own, so the order in which the copy met them does not
  // matter.
  EXPECT_NE(seen[1].text.find("檔案: " + (src_ / "novel" / "broken").string() + " 複製失敗。"), std::string::npos);
  EXPECT_NE(seen[1].text.find("檔案: " + (src_ / "tools" / "pipe").string() + " 複製失敗。"), std::string::npos);
}

TEST_F(CacheWindowTest, AFailureOfAVeryLongPathShowsItsReasonInABoxThatFitsASmallScreen) {
  // A FIFO, which is never copied, at the end of a path of 4,447 characters.
  const std::string head = (src_ / "deep").string();
  std::string path = head;
  fs::create_directories(head);
  // The full path grows past what a system call accepts on Linux, 4096 bytes. Each folder is
  // therefore made and opened relative to its parent's descriptor, where just the short name is
  // passed.
  int fd = ::open(head.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Each step adds 201 characters, a slash and 200 letters. The condition leaves room for a slash
  // and at least five more. With a head of 41, 21 steps give 4262, and the last name gets 4447 -
  // 4262 - 1 = 184 characters. That name is at most 205 long, within the usual limit of 255.
  for (int i = 0; path.size() + 201 + 5 < 4447; ++i) {
    const std::string name(200, static_cast<char>('a' + i % 26));
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    // The parent is closed once its child is open, so the walk holds one descriptor between steps
    // however deep it goes.
    fd = next;
    path += "/" + name;
  }
  const std::string last(4447 - path.size() - 1, 'p');
  ASSERT_EQ(::mkfifoat(fd, last.c_str(), 0600), 0);
  ::close(fd);
  path += "/" + last;
  ASSERT_EQ(path.size(), 4447u);

  open_window();
  choose_both();
  // With default answers on, the failure box would be closed before it could be measured. The
  // timing box gets its scripted answer, so the box found open below is the one listing failures.
  tk::box_seam::answer_unscripted_by_default(false);
  tk::box_seam::answer_next(BoxAnswer::ok);  // the timing box
  std::string shown;
  int height = 0;
  folio::testing::when([] { return !tk::box_seam::open_boxes().empty(); },
                       [&] {
                         const std::string box = tk::box_seam::open_boxes().back();
                         // Lets the toolkit work out the layout first; the requested height read
                         // afterwards depends on it.
                         call({"update", "idletasks"});
                         shown = call({box + ".msg", "cget", "-text"}).str();
                         height = call({"winfo", "reqheight", box}).to_int();
                         // The box has no scripted answer, so it is closed here through its own
                         // button; otherwise it would stay open and the test would wait on it.
                         call({box + ".ok", "invoke"});
                       });
  press("開始緩存");
  finish_last_job(2);
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[1].kind, BoxKind::warning);
  // The reason shows, after the path shortened in the middle: its start and
  // its end stay.
  EXPECT_TRUE(shown.starts_with("以下檔案複製失敗:\n檔案: " + head.substr(0, 10))) << shown;
  EXPECT_NE(shown.find("ppp 複製失敗。 錯誤: 不是一般檔案: '"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ppp'"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("(還有"), std::string::npos) << shown;
  // height starts at 0 and would pass the upper limit unmeasured, so this shows that the callback
  // ran. The limit is 768 - 100 = 668 pixels.
  EXPECT_GT(height, 0);
  EXPECT_LT(height, 768 - 100) << "the box, with a window frame, must fit a screen 768 pixels high";
}

// Every entry below `root`, links not followed, as paths relative to it.
Rows entries_below(const fs::path& root) {
  Rows out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(it->path().lexically_relative(root).string());
  // Directory iteration has no fixed order; sorting makes the result comparable with a literal
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CacheWindowTest, ADestinationReplacedAfterItWasChosenIsRefusedWithABoxAndNothingIsWrittenThroughIt) {
  make_tree();
  const fs::path outside = dir_.path() / "outside";  // a folder of the user's
  const fs::path moved = dir_.path() / "moved";      // where the chosen folder went
  const struct {
    const char* name;
    std::function<void()> put_in_its_place;
  } cases[] = {
      {"a link to another folder", [&] { fs::create_directory_symlink(outside, dest_); }},
      {"another folder", [&] { fs::create_directory(dest_); }},
  };
  open_window();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left behind. When dest_ is a link, rm removes the link itself
    // and not the folder it points to.
    folio::testing::run_capture({"rm", "-rf", dest_.string(), moved.string(), outside.string()});
    fs::create_directories(dest_);
    touch(outside / "private.txt", "the user's own");
    tk::box_seam::clear();
    // The choice has to come before the rename: the test is about a path that named one folder
    // when chosen and names something else at the start of the copy.
    choose_both();
    ASSERT_EQ(::rename(dest_.c_str(), moved.c_str()), 0);
    c.put_in_its_place();
    press("開始緩存");
    finish_last_job();
    EXPECT_EQ(boxes(), (std::vector<BoxSeen>{{BoxKind::error, "錯誤", kDestinationReplacedText}}));
    // The places a copy could have reached are checked in turn: the link's target, the chosen
    // folder under its new name, and the folder now standing at the path.
    EXPECT_EQ(entries_below(outside), Rows{"private.txt"});
    EXPECT_EQ(entries_below(moved), Rows{});
    // A link would lead the listing into outside, which was checked above and is not empty.
    if (!fs::is_symlink(dest_)) {
      EXPECT_EQ(entries_below(dest_), Rows{});
    }
    EXPECT_EQ(call({"set", call({bar_, "cget", "-variable"})}).to_int(), 0);
  }
  // Chosen again, the folder that stands there now is copied into.
  tk::box_seam::clear();
  // The path is the same as before; choosing it again is what makes the folder there now
  // acceptable.
  choose_both();
  press("開始緩存");
  finish_last_job();
  EXPECT_TRUE(boxes().at(0).text.starts_with("緩存成功!")) << boxes().at(0).text;
  const auto diff = folio::testing::run_capture({"diff", "-r", src_.string(), dest_.string()});
  EXPECT_EQ(diff.status, 0) << diff.out;
}

// The window on a laptop's screen (1366x768, managed by openbox), in a
// process of its own: a toolkit keeps the displays it has opened, and this
// screen comes and goes with the test.
class CacheWindowOnALaptopTest : public CacheWindowTest {
 protected:
  // The base SetUp is left out on purpose: it has to run in the child process, once the new screen
  // is up. The empty TearDown matches, as this process has nothing to take down.
  void SetUp() override {
    if (folio::testing::run_tool({"sh", "-c", "command -v openbox >/dev/null"}) != 0)
      GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
  }
  void TearDown() override {}
  // Runs `checks` on the screen. Their failures are told on the process's
  // standard error, which the test shows when that process fails.
  void on_the_screen(void (CacheWindowOnALaptopTest::*checks)()) {
    // In this style the child starts the test program afresh and runs this test up to the
    // statement below, instead of continuing from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          ::testing::TestPartResultArray results;
          {
            const ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            folio::testing::OwnScreen screen(1366, 768);
            if (screen.running()) {
              // Set-up, checks and tear-down all happen while screen exists, so the toolkit is
              // finished with the display before it goes away.
              CacheWindowTest::SetUp();
              (this->*checks)();
              CacheWindowTest::TearDown();
            } else {
              ADD_FAILURE() << "no screen of 1366x768 with openbox";
            }
          }
          int status = 0;
          for (int i = 0; i < results.size(); ++i) {
            const ::testing::TestPartResult& r = results.GetTestPartResult(i);
            // The array can also hold results that are not failures; these neither print nor
            // change the exit status.
            if (!r.failed()) continue;
            std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
            // One failure is enough to make the child exit with 1, which breaks the parent's
            // expectation of 0 and so fails the test there.
            status = 1;
          }
          std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
  }

 public:
  // Public because TEST_F puts its body in a derived class, and C++ does not let a derived class
  // form a pointer to a protected member by naming the base.
  void one_line_per_failure_checks();
};

void CacheWindowOnALaptopTest::one_line_per_failure_checks() {
  // Names with line breaks and bytes that are not UTF-8, which the copy
  // cannot copy (pipes); a folder whose copy cannot be made (a file stands
  // there); a file whose copy cannot take its place (a folder stands there).
  touch(src_ / "a" / "big4.bin", "big");
  // The bytes ff and fe do not occur in UTF-8 text, so this name cannot be shown as it is.
  ASSERT_EQ(::mkfifo((src_ / "a" / "bad\xff\xfename").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((src_ / "a" / "two\nlines\n").c_str(), 0600), 0);
  touch(src_ / "q" / "f.txt", "f");
  touch(dest_ / "q", "a file where the folder goes");
  // A folder stands where the file should go and holds another of the same name. The box is
  // expected to name that inner path, so both levels are needed.
  fs::create_directories(dest_ / "a" / "big4.bin" / "big4.bin");

  open_window();
  choose_both();
  tk::box_seam::answer_unscripted_by_default(false);
  tk::box_seam::answer_next(BoxAnswer::ok);  // the timing box
  std::string shown;
  int height = 0;
  folio::testing::when([] { return !tk::box_seam::open_boxes().empty(); },
                       [&] {
                         const std::string box = tk::box_seam::open_boxes().back();
                         call({"update", "idletasks"});
                         shown = call({box + ".msg", "cget", "-text"}).str();
                         height = call({"winfo", "reqheight", box}).to_int();
                         call({box + ".ok", "invoke"});
                       });
  press("開始緩存");
  finish_last_job(2);
  // error_logs() belongs to FCopy, not to the general job type, hence the cast. The count is read
  // after the job has settled, when no more failures can be added.
  const std::size_t failures = std::dynamic_pointer_cast<FCopy>(jobs_.back())->error_logs().size();
  EXPECT_EQ(failures, 5u);  // two pipes, the file, the folder and its file

  Rows lines;
  std::size_t start = 0;
  // Splits the text at line breaks. A last piece without a break is kept when it is not empty, so
  // a closing line break does not count as an extra line.
  for (std::size_t end; (end = shown.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(shown.substr(start, end - start));
  if (start < shown.size()) lines.push_back(shown.substr(start));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "以下檔案複製失敗:");
  // The heading and five failures make six lines. A line break shown unescaped from the name
  // "two\nlines\n" would raise the number.
  EXPECT_EQ(lines.size(), failures + 1) << shown;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("檔案: ") || lines[i].starts_with("資料夾: ")) << lines[i];
    // A leftover dot step can show in three places: inside a path, at its end before a space, or
    // at its end before the closing quote.
    EXPECT_EQ(lines[i].find("/./"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("/. "), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("/.'"), std::string::npos) << lines[i];
  }
  // The doubled backslashes stand for the visible text \xff or \n: the box must spell these bytes
  // out.
  for (const std::string name : {"bad\\xff\\xfename", "two\\nlines\\n'"})
    EXPECT_NE(shown.find(name), std::string::npos) << name << " in\n" << shown;
  EXPECT_NE(shown.find((dest_ / "q").string() + " 建立失敗。"), std::string::npos) << shown;
  EXPECT_NE(shown.find((dest_ / "a" / "big4.bin" / "big4.bin").string() + "'"), std::string::npos) << shown;
  // The box still keeps to the screen.
  EXPECT_GT(height, 0);
  EXPECT_LT(height, 768 - 100);
}

TEST_F(CacheWindowOnALaptopTest, TheFailureBoxListsOneFailureALineWithNamesEscapedAndPathsWithoutDotSteps) {
  on_the_screen(&CacheWindowOnALaptopTest::one_line_per_failure_checks);
}

TEST_F(CacheWindowTest, StopGivesTheCleanUpThenTheStopLineAndNoBox) {
  // 40 folders of 40 files, 1600 in all, give the copy enough work that the stop can arrive while
  // it is going on.
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 40; ++f) touch(src_ / ("d" + std::to_string(d)) / ("f" + std::to_string(f)));
  open_window();
  choose_both();
  const auto log = folio::testing::logged_lines([&] {
    press("開始緩存");
    press("中止緩存");
    // Read with no events processed after the press, so the handler itself must have set this
    // text.
    EXPECT_EQ(status(), "正在停止...");
    ASSERT_TRUE(jobs_.back()->wait_settled(folio::testing::wait_limit()));
    ASSERT_TRUE(folio::testing::pump_until_idle());
  });
  EXPECT_TRUE(boxes().empty());
  // The job's own lines; the title marquee's thread writes between them.
  Rows own;
  for (const auto& line : log)
    if (line.starts_with("[info]") && line != "[info]循環標題已停止運行") own.push_back(line);
  const auto cleaning = std::find(own.begin(), own.end(), "[info]清理中...");
  ASSERT_NE(cleaning, own.end());
  // The clean-up line must not be the last one, or the next comparison would read past the end.
  ASSERT_NE(cleaning + 1, own.end());
  EXPECT_EQ(*(cleaning + 1), "[info]緩存工作已終止!");
  EXPECT_NE(status(), "正在停止...");
}

TEST_F(CacheWindowTest, SecondStartAsksAndYesReplacesTheRunningCopy) {
  make_tree();
  open_window();
  choose_both();
  press("開始緩存");
  // Answering no must leave the first job alone, so jobs_ still holds one entry after this press.
  tk::box_seam::answer_next(BoxAnswer::no);
  press("開始緩存");
  EXPECT_EQ(jobs_.size(), 1u);
  ASSERT_EQ(tk::box_seam::shown().size(), 1u);
  EXPECT_EQ(tk::box_seam::shown()[0].text, "已有一個緩存器正在運行，需要停止目前的搜索器並開啟新工作嗎?");
  tk::box_seam::clear();
  tk::box_seam::answer_next(BoxAnswer::yes);
  press("開始緩存");
  ASSERT_EQ(jobs_.size(), 2u);
  EXPECT_TRUE(jobs_[0]->stop_requested());
  EXPECT_FALSE(jobs_[1]->stop_requested());
  // finish_last_job() follows the newest job only, so the replaced one has to be waited for here.
  ASSERT_TRUE(jobs_[0]->wait_settled(folio::testing::wait_limit()));
  // Two boxes since the clear: the question about replacing, and the second copy's timing box.
  finish_last_job(2);
  int timing_boxes = 0;
  // The comparison adds 1 or 0. A total of one shows that the stopped copy gave no timing box.
  for (const auto& b : tk::box_seam::shown()) timing_boxes += b.text.starts_with("緩存成功!");
  EXPECT_EQ(timing_boxes, 1);
  EXPECT_EQ(job_window::marquee_seam::runs_alive(), 1);
  const auto diff = folio::testing::run_capture({"diff", "-r", src_.string(), dest_.string()});
  EXPECT_EQ(diff.status, 0) << diff.out;
}

TEST_F(CacheWindowTest, ClosingStopsTheCopyAndTheMarqueeWithOneLine) {
  open_window();
  // Closing is tested against a marquee that is really running; without this wait there might be
  // nothing to stop.
  ASSERT_TRUE(pump_until([] { return job_window::marquee_seam::runs_alive() == 1; }));
  const auto idle = folio::testing::logged_lines([&] {
    call({call({"wm", "protocol", window_, "WM_DELETE_WINDOW"})});
    // The wait is inside the logged span, because the marquee's thread may write its last line
    // after the close has returned.
    ASSERT_TRUE(job_window::marquee_seam::wait_all_ended(folio::testing::wait_limit()));
  });
  EXPECT_EQ(std::count(idle.begin(), idle.end(), "[info]循環標題已停止運行"), 1);
  EXPECT_FALSE(tk::window_exists(window_));

  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 40; ++f) touch(src_ / ("d" + std::to_string(d)) / ("f" + std::to_string(f)));
  // The first window was destroyed, so a new one is built and the widget paths are looked up
  // again.
  open_window();
  choose_both();
  press("開始緩存");
  call({call({"wm", "protocol", window_, "WM_DELETE_WINDOW"})});
  // The stop must be requested by the close itself. The job is still valid here because jobs_
  // shares ownership of it, although its window is gone.
  EXPECT_TRUE(jobs_.back()->stop_requested());
  ASSERT_TRUE(jobs_.back()->wait_settled(folio::testing::wait_limit()));
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(folio::testing::wait_limit()));
}

}  // namespace
}  // namespace folio::caching
