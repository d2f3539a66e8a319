// The debug window under Xvfb: its first line, the capture of standard output
// and standard error from every thread, hiding and showing, saving, and the
// end of the capture with the window.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include "diagnostics/debug_window.h"
#include "runtime/log.h"
#include "support/config_files.h"
#include "support/tk_fixture.h"
#include "support/waits.h"

namespace folio {
namespace {

namespace fs = std::filesystem;
using tk::call;

const std::string kFirstLine = "[Debug Window] 重定向Stdout到Stdout捕捉器成功!\n";

// A program folder holding the program's own assets.
void copy_assets(const fs::path& root) {
  fs::copy(fs::path(FOLIOWARE_SOURCE_DIR) / "assets", root / "assets", fs::copy_options::recursive);
}

class DebugWindowTest : public folio::testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    copy_assets(root_.path());
  }

  void TearDown() override {
    // The capture ends with the window; what a failing test wrote went into
    // the box, so it is shown again here.
    std::string captured;
    if (window_ && call({"winfo", "exists", window_->stdout_record_box}).to_bool()) {
      captured = text();
      call({"destroy", window_->window()});
    }
    window_.reset();
    if (HasFailure()) std::cerr << "---- captured by the debug window:\n" << captured << "----\n";
    TkTest::TearDown();
  }

  KDebugWindow& open() {
    window_ = std::make_unique<KDebugWindow>(".", root_.path());
    return *window_;
  }

  std::string text() const { return call({window_->stdout_record_box, "get", "1.0", "end - 1 chars"}).str(); }

  // Serves events until the box ends with `tail` (reading only as many
  // characters back, since the box can hold a great deal).
  void wait_for_tail(const std::string& tail) {
    const auto characters = std::count_if(tail.begin(), tail.end(), [](char c) { return (c & 0xC0) != 0x80; });
    const std::string from = "end - 1 chars - " + std::to_string(characters) + " chars";
    tk::run_until([&] { return call({window_->stdout_record_box, "get", from, "end - 1 chars"}).str() == tail; });
  }

  folio::testing::TempDir root_;
  std::unique_ptr<KDebugWindow> window_;
};

TEST_F(DebugWindowTest, IsBuiltShownWithItsFirstLineAndReadOnly) {
  KDebugWindow& w = open();
  EXPECT_EQ(text(), kFirstLine);
  EXPECT_EQ(call({w.stdout_record_box, "cget", "-state"}).str(), "disabled");
  call({w.stdout_record_box, "insert", "end", "typed"});
  EXPECT_EQ(text(), kFirstLine);

  call({"update"});
  EXPECT_EQ(call({"wm", "title", w.window()}).str(), "Debug Window");
  EXPECT_EQ(call({"winfo", "width", w.window()}).to_int(), 800);
  EXPECT_EQ(call({"winfo", "height", w.window()}).to_int(), 600);
  EXPECT_EQ(call({"wm", "state", w.window()}).str(), "normal");
  EXPECT_EQ(call({"wm", "resizable", w.window()}).str(), "1 1");
  EXPECT_EQ(call({"winfo", "toplevel", w.stdout_record_box}).str(), w.window());
  EXPECT_EQ(w.folioware_window, ".");

  // The box and the scroll bar follow each other.
  EXPECT_EQ(call({w.stdout_record_box, "cget", "-yscrollcommand"}).str(), w.scrollbar + " set");
  EXPECT_EQ(call({w.scrollbar, "cget", "-command"}).str(), w.stdout_record_box + " yview");
  EXPECT_EQ(call({w.stdout_record_box, "cget", "-background"}).str(), "black");
  EXPECT_EQ(call({w.stdout_record_box, "cget", "-foreground"}).str(), "white");
  EXPECT_EQ(call({w.kill_all_btn, "cget", "-text"}).str(), "強制關閉");
  EXPECT_EQ(call({w.kill_all_btn, "cget", "-background"}).str(), "red");
  EXPECT_EQ(call({w.save_stdout_btn, "cget", "-text"}).str(), "轉存輸出");
  EXPECT_EQ(call({w.save_stdout_btn, "cget", "-background"}).str(), "yellow");
}

TEST_F(DebugWindowTest, OutputOfEveryThreadArrivesInOrderAndScrolledIntoView) {
  KDebugWindow& w = open();
  std::thread worker([] {
    // The log and the descriptor take different ways to the box; one
    // thread's text keeps its order all the same.
    for (int i = 0; i < 200; ++i) {
      const std::string raw = "raw " + std::to_string(i) + "\n";
      (void)!::write(i % 2 ? 1 : 2, raw.data(), raw.size());
      log_line("[排程]line " + std::to_string(i));
    }
    {
      LogHold held;
      held.write("[CFGParser]a report ");
      held.write("in pieces\n");
    }
    // A piece without a line break is continued by the next write.
    const std::string a = "partial ", b = "evil [exit 3] $x {\n";
    (void)!::write(1, a.data(), a.size());
    (void)!::write(1, b.data(), b.size());
    log_error_text("Traceback: written to standard error");
  });
  worker.join();
  // Nothing reaches the box before the UI thread runs its queue.
  EXPECT_EQ(text(), kFirstLine);

  wait_for_tail("Traceback: written to standard error\n");
  std::string expected = kFirstLine;
  for (int i = 0; i < 200; ++i) expected += "raw " + std::to_string(i) + "\n[排程]line " + std::to_string(i) + "\n";
  expected += "[CFGParser]a report in pieces\npartial evil [exit 3] $x {\nTraceback: written to standard error\n";
  EXPECT_EQ(text(), expected);
  EXPECT_EQ(call({w.stdout_record_box, "cget", "-state"}).str(), "disabled");
  call({"update"});
  EXPECT_EQ(call({w.stdout_record_box, "yview"}).to_list()[1].to_double(), 1.0);
}

// Many threads at once, each writing by every way there is (its log lines
// one by one and gathered, held units, its own writes to the descriptors):
// every line arrives once, and each thread's lines in the order it wrote
// them.
TEST_F(DebugWindowTest, LinesOfManyThreadsEachKeepTheirOwnOrder) {
  KDebugWindow& w = open();
  constexpr int kThreads = 8, kLines = 2500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines;) {
        LogBatch batch(t % 2 == 1);
        for (int n = 0; n < 1 + i % 23 && i < kLines; ++n, ++i) {
          const std::string line = "t" + std::to_string(t) + " " + std::to_string(i);
          if (i % 97 == 0) {
            LogBatch::write();  // the gathered lines go first
            const std::string raw = line + "\n";
            (void)!::write(i % 2 ? 1 : 2, raw.data(), raw.size());
          } else if (i % 89 == 0) {
            LogHold held;
            held.write(line + "\n");
          } else {
            log_line(line);
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  log_line("end");
  wait_for_tail("end\n");
  call({"update"});
  EXPECT_EQ(call({w.stdout_record_box, "yview"}).to_list()[1].to_double(), 1.0);

  const std::string all = text().substr(kFirstLine.size());
  std::vector<int> next(kThreads, 0);
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    if (line == "end") break;
    const std::size_t blank = line.find(' ');
    ASSERT_TRUE(line.starts_with("t") && blank != std::string::npos) << line;
    const int t = std::stoi(line.substr(1, blank - 1));
    ASSERT_EQ(std::stoi(line.substr(blank + 1)), next.at(t)) << line;
    ++next[t];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

TEST_F(DebugWindowTest, TextThatArrivedMeanwhileGoesInWithOneInsert) {
  KDebugWindow& w = open();
  std::atomic<int> inserts{0};
  call({"trace", "add", "execution", w.stdout_record_box, "enter", tk::command([&](tk::Args args) {
          if (args[1].to_list()[1].str() == "insert") ++inserts;
          return tk::Obj();
        })});
  std::thread worker([] {
    // Half of the burst goes through the pipe, half through the log; the
    // last line is a log line, which first takes in what the pipe holds.
    for (int i = 0; i < 2000; ++i) {
      const std::string line = "burst " + std::to_string(i);
      if (i % 2 == 0) {
        const std::string raw = line + "\n";
        (void)!::write(1, raw.data(), raw.size());
      } else {
        log_line(line);
      }
    }
  });
  // The UI thread serves no event meanwhile: once the worker has ended, the
  // whole burst waits for it in the capture.
  worker.join();
  wait_for_tail("burst 1999\n");
  EXPECT_EQ(inserts, 1);
}

// A backlog larger than one turn's share goes in over several inserts, each
// cut between whole characters, so the box ends up with exactly the text.
TEST_F(DebugWindowTest, ALargeBacklogGoesInOverSeveralTurnsWholeAndInOrder) {
  KDebugWindow& w = open();
  std::vector<std::size_t> sizes;
  call({"trace", "add", "execution", w.stdout_record_box, "enter", tk::command([&](tk::Args args) {
          const auto words = args[1].to_list();
          if (words[1].str() == "insert") sizes.push_back(words[3].str().size());
          return tk::Obj();
        })});
  std::string expected = kFirstLine;
  for (int i = 0; i < 12000; ++i) expected += "第" + std::to_string(i) + "行：日誌內容，寫得長一點 ok\n";
  const std::string written = expected.substr(kFirstLine.size());
  std::thread worker([&] {
    for (std::size_t at = 0; at < written.size();) {
      const std::size_t end = written.find('\n', at);
      log_line(std::string_view(written).substr(at, end - at));
      at = end + 1;
    }
  });
  // The log hands its lines to the capture as they are written: the whole
  // backlog is there once the worker has ended.
  worker.join();
  wait_for_tail("第11999行：日誌內容，寫得長一點 ok\n");
  EXPECT_EQ(text(), expected);
  ASSERT_GE(sizes.size(), written.size() / (128 * 1024));
  for (std::size_t size : sizes) EXPECT_LE(size, 128u * 1024u);
}

// Output that never stops coming does not keep the event loop from its
// timers, its idle work and `update idletasks` from returning: each insert
// here logs the next line.
TEST_F(DebugWindowTest, AStreamOfOutputLeavesTheEventLoopItsTimers) {
  KDebugWindow& w = open();
  int beats = 0;
  int lines = 0;
  call({"trace", "add", "execution", w.stdout_record_box, "enter", tk::command([&](tk::Args args) {
          if (args[1].to_list()[1].str() == "insert" && beats < 5) log_line("line " + std::to_string(++lines));
          return tk::Obj();
        })});
  log_line("line 0");
  std::string beat;
  beat = tk::command([&] {
    if (++beats < 5) call({"after", 5, beat});
  });
  call({"after", 5, beat});
  const auto give_up = std::chrono::steady_clock::now() + folio::testing::wait_limit();
  tk::run_until([&] { return beats == 5 || std::chrono::steady_clock::now() > give_up; });
  EXPECT_EQ(beats, 5);
  call({"update", "idletasks"});
  EXPECT_GT(lines, 5);
  if (beats < 5) return;  // the stream does not end
  wait_for_tail("line " + std::to_string(lines) + "\n");
}

TEST_F(DebugWindowTest, ClosingHidesTheWindowAndOpeningShowsEverythingWrittenMeanwhile) {
  KDebugWindow& w = open();
  call({"update"});
  call({"uplevel", "#0", call({"wm", "protocol", w.window(), "WM_DELETE_WINDOW"})});
  EXPECT_EQ(call({"wm", "state", w.window()}).str(), "withdrawn");
  log_line("while hidden");
  std::thread tray([&] { open_debug_window(&w); });
  tray.join();
  tk::run_until([&] { return call({"wm", "state", w.window()}).str() == "normal"; });
  wait_for_tail("while hidden\n");
  EXPECT_TRUE(call({"winfo", "exists", w.window()}).to_bool());
}

class SaveTest : public DebugWindowTest {
 protected:
  // Presses "轉存輸出" and answers the save dialog with `file` (empty:
  // Cancel); `meanwhile` runs while the dialog is open.
  void save(const fs::path& file, std::function<void()> meanwhile = [] {}) {
    // The dialog is the debug window's own child.
    const std::string dialog = window_->window() + ".__tk_filedialog";
    folio::testing::when(
        [dialog] {
          return call({"winfo", "exists", dialog}).to_bool() && call({"winfo", "viewable", dialog}).to_bool();
        },
        [dialog, file, meanwhile] {
          meanwhile();
          if (file.empty()) {
            call({dialog + ".contents.f2.cancel", "invoke"});
          } else {
            call({dialog + ".contents.f2.ent", "delete", 0, "end"});
            call({dialog + ".contents.f2.ent", "insert", 0, file.string()});
            call({dialog + ".contents.f2.ok", "invoke"});
          }
        });
    call({window_->save_stdout_btn, "invoke"});
  }
};

TEST_F(SaveTest, SavesTheCapturedTextWithCrLfAndNothingWhenCancelled) {
  open();
  const fs::path first = root_.path() / "first.txt";
  save(first);
  EXPECT_EQ(folio::testing::read_bytes(first), "[Debug Window] 重定向Stdout到Stdout捕捉器成功!\r\n");

  log_line("第二行");
  wait_for_tail("第二行\n");
  const fs::path second = root_.path() / "second.txt";
  save(second, [] { log_line("while the dialog is open"); });
  wait_for_tail("while the dialog is open\n");
  EXPECT_EQ(folio::testing::read_bytes(second), "[Debug Window] 重定向Stdout到Stdout捕捉器成功!\r\n第二行\r\n");

  const auto before = std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator());
  save({});
  EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), before);
}

TEST_F(DebugWindowTest, OutputAfterTheWindowWentReachesTheFormerStandardOutput) {
  // The former standard output is a file for this test.
  const fs::path file = root_.path() / "stdout.txt";
  const int saved = ::dup(1);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 1);
  ::close(fd);

  KDebugWindow& w = open();
  log_line("in flight");  // not yet shown when the window goes
  call({"destroy", w.window()});
  log_line("after the window");
  // Text the reader still had in hand follows on its own thread.
  const std::size_t both = std::string("in flight\nafter the window\n").size();
  const auto give_up = std::chrono::steady_clock::now() + folio::testing::wait_limit();
  while (folio::testing::read_bytes(file).size() < both && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::dup2(saved, 1);
  ::close(saved);
  std::string written = folio::testing::read_bytes(file);
  EXPECT_NE(written.find("in flight\n"), std::string::npos) << written;
  EXPECT_NE(written.find("after the window\n"), std::string::npos) << written;
  EXPECT_EQ(written.size(), both) << written;
}

TEST_F(DebugWindowTest, ForceCloseEndsTheProgramWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        KDebugWindow& w = open();
        call({w.kill_all_btn, "invoke"});
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(DebugWindowTest, AnIconThatCannotBeReadLeavesTheWindowWithoutOne) {
  folio::testing::write_bytes(root_.path() / "assets" / "wrench.ico", "not an icon");
  KDebugWindow& w = open();
  EXPECT_TRUE(call({"winfo", "exists", w.window()}).to_bool());
  EXPECT_EQ(text(), kFirstLine);
}

TEST_F(DebugWindowTest, AMissingAssetStopsTheWindowBeforeItIsMade) {
  fs::remove(root_.path() / "assets" / "wrench.ico");
  EXPECT_THROW(open(), AssetMissingError);
  EXPECT_EQ(call({"winfo", "children", "."}).str(), "");
}

}  // namespace
}  // namespace folio
