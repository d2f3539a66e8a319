/*
 * Runs real copy jobs between two folders of a temporary tree and compares the destination, the
 * job's error lines and the recorded view events with what is expected. Tests that need nothing in
 * between go through the fixture's run(), which starts a job and waits until it settles. Tests
 * that must step in while files are being copied build the FCopy themselves and set its
 * copy_ways() hooks before start(). Where a copy must be killed or kept short of descriptors,
 * CopyChild starts a separate program and reads its output by lines. Error lines that several
 * folders may add are sorted before they are compared, as worker threads give them no fixed order.
 */
#include "caching/core/copy_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "caching/core/held_folder.h"
#include "support/desktop.h"
#include "support/job_view_recorder.h"
#include "support/run_capture.h"
#include "support/temp_dir.h"
#include "support/waits.h"

// posix_spawn takes the environment as an argument; passing this one gives the child the variables
// of the test process. POSIX leaves the declaration to the program.
extern char** environ;

namespace folio::caching {
namespace {

namespace fs = std::filesystem;
using testing::JobViewRecorder;
using namespace std::chrono_literals;

// Puts src and dest side by side below one base folder, so a test can place things next to both (a
// folder outside the copy, a folder moved away) and still have them removed with the base.
class CopyJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(src_);
    fs::create_directories(dest_);  // the dialog chooses an existing folder
  }
  void TearDown() override {
    // Folders closed by a test are opened again, and rm reaches below
    // PATH_MAX where the temporary folder's own removal cannot.
    folio::testing::run_capture({"chmod", "-R", "u+rwx", base_.string()});
    // The chmod has to come first: a user other than root cannot list or empty a folder left at
    // mode 0, as one case below makes it, and rm would stop there.
    folio::testing::run_capture({"rm", "-rf", base_.string()});
  }
  // Makes the folders above the file and replaces what the file held. The mode is set by chmod
  // after the text is written, so the umask takes nothing from it and the write cannot clear
  // set-id bits: 06755 arrives as asked.
  void write(const fs::path& file, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ::chmod(file.c_str(), mode);
  }
  // A file that is missing or cannot be opened reads as an empty string. Comparing the result with
  // a text that is not empty therefore also shows that the file is there.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Uses lstat, so a link gives its own bits and not those of its target. The mask drops the file
  // type and keeps the permission, set-id and sticky bits: 0100755 becomes 0755. A missing path
  // gives 0.
  static mode_t mode_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  // Fills in src_ and dest_ where the request leaves them empty, and returns the job once it has
  // settled, so its counters and error lines can be read without racing its threads. Standard
  // output is captured from before the start until after the end, which is how the lines printed
  // by the workers get into `out`.
  std::shared_ptr<FCopy> run(const std::shared_ptr<JobViewRecorder>& view, CopyRequest r = {}, std::string* out = nullptr,
                             bool stop_first = false) {
    if (r.src_dir.empty()) r.src_dir = src_.string();
    if (r.dest_dir.empty()) r.dest_dir = dest_.string();
    auto job = std::make_shared<FCopy>(r, view);
    ::testing::internal::CaptureStdout();
    // Asking before the start makes the result independent of timing; asked afterwards, the stop
    // could come too late for so small a tree.
    if (stop_first) job->request_stop();
    job->start();
    // An EXPECT and not an ASSERT: gtest's fatal checks return without a value, which a function
    // with a result cannot do. It also lets the capture below be ended after a timeout.
    EXPECT_TRUE(job->wait_settled(folio::testing::wait_limit()));
    const std::string text = ::testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return job;
  }

  // Files at the top, nested folders, empty folders, several modes.
  void make_tree() {
    write(src_ / "top.txt", "top");
    write(src_ / "run.sh", "#!/bin/sh\n", 0755);
    write(src_ / "a" / "one.txt", std::string(100000, 'a'));
    // The length is given because the text starts with a null byte; built from the pointer alone,
    // the string would be empty.
    write(src_ / "a" / "b" / "two.bin", std::string("\0\1\2", 3), 0600);
    write(src_ / "a" / "b" / "setid", "s", 06755);
    write(src_ / "c" / "readonly.txt", "r", 0444);
    fs::create_directories(src_ / "empty");
    fs::create_directories(src_ / "a" / "hollow" / "deeper");
  }

  // Members are initialised in the order they are declared and each path is built from the one
  // before, so dir_ must stay first. It is also destroyed last, after TearDown has emptied the
  // folder.
  folio::testing::TempDir dir_{"folioware-copy"};
  const fs::path base_ = dir_.path();
  const fs::path src_ = base_ / "src";
  const fs::path dest_ = base_ / "dest";
};

TEST_F(CopyJobTest, CopyEqualsTheSourceWithModesAndEmptyFolders) {
  make_tree();
  auto view = std::make_shared<JobViewRecorder>();
  auto job = run(view);
  EXPECT_TRUE(job->error_logs().empty()) << ::testing::PrintToString(job->error_logs());
  // diff -r reports names found on one side only as well as differing contents, and ends with 0
  // only if there are none. It does not look at modes, so those are checked separately.
  const auto diff = folio::testing::run_capture({"diff", "-r", src_.string(), dest_.string()});
  EXPECT_EQ(diff.status, 0) << diff.out;
  // a/b/setid is left out of this list because its copy is meant to differ: 06755 in the source,
  // 0755 in the copy.
  for (auto rel : {"top.txt", "run.sh", "a/one.txt", "a/b/two.bin", "c/readonly.txt"})
    EXPECT_EQ(mode_of(dest_ / rel), mode_of(src_ / rel)) << rel;
  EXPECT_EQ(mode_of(dest_ / "a/b/setid"), 0755u);  // without the set-id bits
  EXPECT_TRUE(fs::is_directory(dest_ / "empty"));
  EXPECT_TRUE(fs::is_directory(dest_ / "a" / "hollow" / "deeper"));
  // The six files are top.txt, run.sh, one.txt, two.bin, setid and readonly.txt. The three worker
  // threads below match the three folders directly in the source: a, c and empty. Folders further
  // down get no worker of their own.
  EXPECT_EQ(job->test_count(), 6);
  EXPECT_EQ(job->number_of_worker_threads(), 3);
  // No temporary file is left behind.
  for (auto& p : fs::recursive_directory_iterator(dest_))
    EXPECT_EQ(p.path().filename().string().find(".fwcopy-"), std::string::npos) << p.path();
}

TEST_F(CopyJobTest, StepsTimingBoxAndLogLines) {
  make_tree();
  auto view = std::make_shared<JobViewRecorder>();
  std::string out;
  CopyRequest r;
  r.print_file_path_info = true;
  run(view, r, &out);
  const auto events = view->events();
  const std::vector<std::string> expected_head = {"marquee stop", "running on", "indeterminate", "status 緩存中...",
                                                  "movement on",  "movement off", "determinate", "progress 0",
                                                  "value 0",      "running off", "marquee start"};
  // Eleven events up to "marquee start", then the timing box and "focus", make 13. This is an
  // ASSERT because the lines below index events[11] and events[12].
  ASSERT_EQ(events.size(), expected_head.size() + 2) << ::testing::PrintToString(events);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 11), expected_head);
  // The seconds are checked only up to their leading 0, and the text again from the word for
  // seconds on, so a run of 0 to 9 seconds passes whatever the last digit is.
  EXPECT_TRUE(events[11].starts_with("info 資訊: 緩存成功! \n總共耗時 00小時:00分:0") &&
              events[11].ends_with("秒\n共緩存 6 個檔案。"))
      << events[11];
  EXPECT_EQ(events[12], "focus");
  // The job's own two files tick with counting off; the workers' do not.
  EXPECT_EQ(view->ticks.load(), 2);

  EXPECT_EQ(out.substr(0, out.find('\n')), "[FCopy] 主線程已啟動!");
  EXPECT_NE(out.find("複製: " + (src_ / "top.txt").string() + " >> " + (dest_ / "top.txt").string() + "\n"),
            std::string::npos);
  // A file lying directly in a worker's folder is printed with "/./" in its destination, as the
  // worker's own folder is "." to its walk; files further down, such as two.bin, have no such
  // part. fs::path keeps the "." when paths are joined, so the expected text has it too.
  EXPECT_NE(out.find("複製: " + (src_ / "a" / "one.txt").string() + " >> " + (dest_ / "a" / "." / "one.txt").string()),
            std::string::npos);
  EXPECT_NE(out.find("複製: " + (src_ / "a" / "b" / "two.bin").string() + " >> " + (dest_ / "a" / "b" / "two.bin").string()),
            std::string::npos);
  EXPECT_NE(out.find("[FCopy]開啟子線程數:  3\n"), std::string::npos);
  const auto s = testing::worker_lines(out, "ChildCopyWorker", "started. Walk in directory ").size();
  const auto f = testing::worker_lines(out, "ChildCopyWorker", "finished work!").size();
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(f, 3u);
}

TEST_F(CopyJobTest, BrokenLinkAndFifoAreRecordedAndDoNotHang) {
  write(src_ / "a" / "ok.txt", "ok");
  fs::create_symlink(src_ / "nowhere", src_ / "a" / "broken");
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // so here. A copy that opened it like a plain file would never return, and run() would reach its
  // wait limit.
  ASSERT_EQ(::mkfifo((src_ / "a" / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((src_ / "top_pipe").c_str(), 0600), 0);
  fs::create_symlink(src_ / "a" / "ok.txt", src_ / "a" / "link_to_file");
  // The link names the folder it lies in, so a walk that followed it would go round in a circle.
  // It is expected to leave neither a copy nor an error line.
  fs::create_directory_symlink(src_ / "a", src_ / "a" / "link_to_folder");
  auto view = std::make_shared<JobViewRecorder>();
  auto job = run(view);
  const auto errors = job->error_logs();
  ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
  std::vector<std::string> sorted = errors;
  // The two lines come in no promised order. Up to the file name they are equal, so after sorting
  // "broken" stands before "pipe" and each index has a known meaning.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE(sorted[0].starts_with("檔案: " + (src_ / "a" / "broken").string() + " 複製失敗。 錯誤: ")) << sorted[0];
  EXPECT_TRUE(sorted[1].starts_with("檔案: " + (src_ / "a" / "pipe").string() + " 複製失敗。 錯誤: ")) << sorted[1];
  EXPECT_TRUE(sorted[1].ends_with("\n"));
  EXPECT_EQ(read(dest_ / "a" / "link_to_file"), "ok");
  EXPECT_FALSE(fs::is_symlink(dest_ / "a" / "link_to_file"));
  EXPECT_FALSE(fs::exists(dest_ / "a" / "link_to_folder"));
  // The FIFO at the top of the source is passed over silently, while the one in folder a is listed
  // as a failure; that is why exactly two errors are expected above.
  EXPECT_FALSE(fs::exists(dest_ / "top_pipe"));
  // The number fits the four entries below a that a copy was tried for: ok.txt, link_to_file,
  // broken and pipe. So failed files count as well, while top_pipe and link_to_folder do not.
  EXPECT_EQ(job->test_count(), 4);
  const auto events = view->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_TRUE(events[events.size() - 2].starts_with("warning 警告: 以下檔案複製失敗:\n檔案: ")) << events[events.size() - 2];
  EXPECT_EQ(events.back(), "focus");
}

// The stop is asked for before the start, so each of the four workers is expected to print
// "stopped." and no success box may appear.
TEST_F(CopyJobTest, StopGivesTheCleanUpThenTheStopLine) {
  write(src_ / "top.txt", "t");
  for (int d = 0; d < 4; ++d) write(src_ / ("d" + std::to_string(d)) / "f.txt", "f");
  auto view = std::make_shared<JobViewRecorder>();
  std::string out;
  auto job = run(view, {}, &out, true);
  const auto cleaning = out.find("[info]清理中...\n");
  ASSERT_NE(cleaning, std::string::npos) << out;
  // The search starts at the clean-up line, so the stop line is found only if it comes after it;
  // the order is checked along with the presence.
  EXPECT_NE(out.find("[info]緩存工作已終止!\n", cleaning), std::string::npos) << out;
  EXPECT_EQ(read(dest_ / "top.txt"), "t");  // the job's own files are copied all the same
  EXPECT_EQ(testing::worker_lines(out, "ChildCopyWorker", "stopped.").size(), 4u);
  const auto events = view->events();
  EXPECT_EQ(events.back(), "marquee start");
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("info"); }), 0);
}

TEST_F(CopyJobTest, SecondRunReplacesTheCopyAndPlantedLinks) {
  write(src_ / "a" / "f.txt", "first", 0444);
  write(src_ / "top.txt", "first");
  auto view = std::make_shared<JobViewRecorder>();
  run(view);
  ASSERT_EQ(read(dest_ / "a" / "f.txt"), "first");
  write(src_ / "a" / "f.txt", "second", 0444);
  write(src_ / "top.txt", "second");
  // A link planted where a copy goes is replaced, never written through.
  const fs::path outside = base_ / "outside.txt";
  write(outside, "outside");
  // The first copy has to go, as a link cannot be made over an existing name. If the job then
  // opened top.txt and wrote, the text would land in outside.txt and the link would stay; the last
  // two checks rule out both.
  fs::remove(dest_ / "top.txt");
  fs::create_symlink(outside, dest_ / "top.txt");
  auto again = run(std::make_shared<JobViewRecorder>());
  EXPECT_TRUE(again->error_logs().empty()) << ::testing::PrintToString(again->error_logs());
  EXPECT_EQ(read(dest_ / "a" / "f.txt"), "second");
  EXPECT_EQ(read(dest_ / "top.txt"), "second");
  EXPECT_FALSE(fs::is_symlink(dest_ / "top.txt"));
  EXPECT_EQ(read(outside), "outside");
}

TEST_F(CopyJobTest, DestinationInsideTheSourceIsNotWalked) {
  write(src_ / "a" / "f.txt", "f");
  write(src_ / "top.txt", "t");
  // The destination lies once directly in the source and once inside a folder that a worker walks,
  // so both places where it could be met are covered.
  for (auto inner : {fs::path("cache"), fs::path("a") / "cache"}) {
    auto view = std::make_shared<JobViewRecorder>();
    CopyRequest r;
    r.dest_dir = (src_ / inner).string();
    auto job = run(view, r);
    ASSERT_TRUE(job->ended());
    EXPECT_EQ(read(src_ / inner / "a" / "f.txt"), "f") << inner;
    // A walk into its own destination would put a copy of the destination inside itself, for
    // example at src/cache/cache or src/a/cache/a/cache.
    EXPECT_FALSE(fs::exists(src_ / inner / inner)) << inner;
    // Without this, the copy made in the first round would be an ordinary source folder in the
    // second and would be copied along.
    fs::remove_all(src_ / inner);
  }
}

TEST_F(CopyJobTest, SameFolderCopiesNothingAndSaysSo) {
  write(src_ / "a" / "f.txt", "f");
  auto view = std::make_shared<JobViewRecorder>();
  CopyRequest r;
  // The slash at the end makes the two strings differ although they name one folder, so a plain
  // comparison of the texts would not notice.
  r.dest_dir = src_.string() + "/";
  auto job = run(view, r);
  EXPECT_EQ(job->test_count(), 0);
  EXPECT_EQ(view->events().back(), "warning 警告: 緩存來源與目的地是同一個資料夾，沒有複製任何檔案。");
  EXPECT_EQ(fs::directory_iterator(src_ / "a")->path().filename(), "f.txt");
}

// A regular file at dest/a keeps the worker of a from making its folder. It must still be counted
// as finished, otherwise a job waiting for two workers would never come to its end.
TEST_F(CopyJobTest, WorkerWhoseFolderCannotBeMadeEndsCounted) {
  write(src_ / "a" / "f.txt", "f");
  write(src_ / "b" / "g.txt", "g");
  write(dest_ / "a", "a file where the folder goes");
  auto view = std::make_shared<JobViewRecorder>();
  auto job = run(view);
  EXPECT_EQ(job->count_of_worker_finished_work(), 2);
  EXPECT_EQ(read(dest_ / "b" / "g.txt"), "g");
  auto errors = job->error_logs();
  std::sort(errors.begin(), errors.end());
  // After sorting, the line about the destination comes first: both start alike and "dest" sorts
  // before "src" in the paths. The one uncopied file in the second line is f.txt.
  ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
  // The folder that got no copy, and the files that were not copied with it.
  EXPECT_TRUE(errors[0].starts_with("資料夾: " + (dest_ / "a").string() + "/. 建立失敗。")) << errors[0];
  EXPECT_EQ(errors[1], "資料夾: " + (src_ / "a").string() + " 中有 1 個檔案未複製。\n");
  const auto events = view->events();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](auto& e) { return e.starts_with("info 資訊: 緩存成功!"); }));
}

TEST_F(CopyJobTest, UnlistableSourceEndsWithTheCleanUp) {
  auto view = std::make_shared<JobViewRecorder>();
  CopyRequest r;
  r.src_dir = (base_ / "gone").string();
  run(view, r);
  const auto events = view->events();
  EXPECT_EQ(events.back(), "error 錯誤: 無法讀取緩存來源:\n" + r.src_dir);
  // The error box alone is not enough: the view must also have been told that the job is no longer
  // running, or it would go on showing a job at work.
  EXPECT_NE(std::find(events.begin(), events.end(), "running off"), events.end());
}

// Random bytes, different for every seed.
std::string noise(std::size_t size, unsigned seed) {
  // The standard fixes the numbers that mt19937 gives for a seed, so the same size and seed always
  // yield the same bytes. The cast keeps the low eight bits of each number.
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Makes the folders of `chain` below `root` one at a time, relative to the
// one before, so the last may lie deeper than PATH_MAX; puts `file` into it.
void make_deep_chain(const fs::path& root, const std::vector<std::string>& chain, const std::string& file) {
  // Only one name is handed to the kernel at a time, relative to an open folder, so the limit on
  // the length of a path never applies. A failed ASSERT leaves just this function; the calling
  // test goes on with whatever part of the chain exists.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (const std::string& name : chain) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << std::strerror(errno);
    // The next folder has to be opened before this one is closed, because its name is looked up
    // relative to the open descriptor.
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(f, 0);
  ASSERT_EQ(::write(f, "deep", 4), 4);
  ::close(f);
  ::close(fd);
}

// Holds the copy of a large file before it takes its name, and the copy of
// a gate file until then, so a folder after the gate fails while the large
// file is still being written.
struct Holds {
  // Guards both flags below. They are changed with the mutex held and read in the wait predicates,
  // so a notification cannot slip in between a test of a flag and the wait.
  std::mutex mutex;
  std::condition_variable cv;
  bool large_reached = false;
  bool released = false;

  // The copy's threads keep the holds alive, however the test ends.
  static void install(const std::shared_ptr<Holds>& self, CopyWays& ways, const std::string& gate,
                      const std::string& large) {
    // Runs on the copying threads just before a file takes its final name. The gate file waits for
    // large_reached, which the large file sets before it waits itself for `released`; other files
    // pass. Waiting gives the mutex up, so one held copy does not block the next. At least two
    // threads are needed: a single one that came to the gate first would wait for a large file
    // nobody copies.
    ways.before_placing = [self, gate, large](const std::string& dest, const std::string&) {
      std::unique_lock lock(self->mutex);
      if (dest.ends_with(gate)) {
        self->cv.wait(lock, [&] { return self->large_reached; });
      } else if (dest.ends_with(large)) {
        self->large_reached = true;
        self->cv.notify_all();
        self->cv.wait(lock, [&] { return self->released; });
      }
    };
  }
  // Sets both flags, so that a gate still waiting for the large file goes on too. That matters
  // when the test ends early and the large file never reached its hold.
  void release() {
    std::lock_guard lock(mutex);
    large_reached = released = true;
    cv.notify_all();
  }
};

TEST_F(CopyJobTest, AFailingFolderBesideALargeFileStillBeingWrittenWaitsForItAndIsListed) {
  enum Kind { mirror_blocked, no_permission };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"a file stands where the folder's copy goes", mirror_blocked},
                        {"a folder nobody may read", no_permission}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Permission bits do not keep root from reading a folder, so a folder with mode 0 would simply
    // be copied and the case would have nothing to show.
    if (c.kind == no_permission && ::geteuid() == 0) {
      std::printf("(as root every folder is readable: \"%s\" is left out)\n", c.name);
      continue;
    }
    folio::testing::run_capture({"rm", "-rf", src_.string(), dest_.string()});
    fs::create_directories(dest_);
    const std::string large = noise(4 << 20, 7);
    write(src_ / "a" / "y" / "large.bin", large);
    write(src_ / "a" / "x0" / "gate.txt", "gate");
    const fs::path x = src_ / "a" / "x0" / "x";
    std::vector<std::string> expected;
    fs::path failing = x;  // the folder that gets no copy
    switch (c.kind) {
      case mirror_blocked:
        write(x / "f1.txt", "1");
        write(x / "f2.txt", "2");
        write(x / "sub" / "f3.txt", "3");
        write(dest_ / "a" / "x0" / "x", "a file where the folder goes");
        // One line tells why the folder could not be made, and one follows for each source folder
        // whose files got no copy: f1.txt and f2.txt make 2 in x, and f3.txt makes 1 in x/sub.
        expected = {"資料夾: " + (dest_ / "a" / "x0" / "x").string() + " 建立失敗。 錯誤: [Errno 17] File exists: '" +
                        (dest_ / "a" / "x0" / "x").string() + "'\n",
                    "資料夾: " + x.string() + " 中有 2 個檔案未複製。\n",
                    "資料夾: " + (x / "sub").string() + " 中有 1 個檔案未複製。\n"};
        break;
      case no_permission:
        write(x / "f1.txt", "1");
        ::chmod(x.c_str(), 0);
        // A single line: the names in this folder cannot be listed, so there is no number of
        // uncopied files to give.
        expected = {"資料夾: " + x.string() + " 無法讀取。 錯誤: [Errno 13] Permission denied: '" + x.string() + "'\n"};
        break;
    }

    auto view = std::make_shared<JobViewRecorder>();
    CopyRequest r;
    r.src_dir = src_.string();
    r.dest_dir = dest_.string();
    // Two threads may be stuck in the holds, one with the gate file and one with the large file.
    // The other two can still walk on to the failing folder.
    auto job = std::make_shared<FCopy>(r, view, jobs::TreeJob::Settings{.threads = 4});
    auto holds = std::make_shared<Holds>();
    Holds::install(holds, job->copy_ways(), "gate.txt", "large.bin");
    // A failed ASSERT returns from the test while copy threads still wait in the hook. The
    // destructor lets them go. It is declared after the job and therefore destroyed before it, so
    // the threads are released before this scope gives up its hold on the job.
    const struct ReleaseAtEnd {
      std::shared_ptr<Holds> holds;
      ~ReleaseAtEnd() { holds->release(); }
    } release_at_end{holds};
    job->start();
    // The failing folder comes after the gate, so while the large file is
    // held: once it is listed, the job has had every chance to end early.
    folio::testing::wait_for([&] { return job->error_logs().size() >= expected.size(); });
    EXPECT_EQ(job->error_logs().size(), expected.size());
    // Here the wait is expected to run out. All other work is done by now, so a job that did not
    // count the held file as unfinished would end within this spell.
    EXPECT_FALSE(job->wait_ended(folio::testing::quiet_spell(500ms)))
        << "the job ended while a file was still being written";
    EXPECT_FALSE(fs::exists(dest_ / "a" / "y" / "large.bin")) << "a file took its name before it was whole";
    const auto boxes_before = view->events();
    EXPECT_EQ(std::count_if(boxes_before.begin(), boxes_before.end(), [](auto& e) { return e.starts_with("info"); }), 0);
    holds->release();
    ASSERT_TRUE(job->wait_settled(folio::testing::wait_limit()));

    EXPECT_EQ(read(dest_ / "a" / "y" / "large.bin"), large);
    EXPECT_EQ(read(dest_ / "a" / "x0" / "gate.txt"), "gate");
    // No copy of the failing folder, though the folder above it has one.
    const std::string rel = failing.string().substr(src_.string().size() + 1);
    // `rel` drops the source's path and the slash after it: for src/a/x0/x it is "a/x0/x", which
    // makes the mirror dest/a/x0/x.
    const fs::path mirror = dest_ / rel;
    const int above = ::open(mirror.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(above, 0) << std::strerror(errno);
    struct stat st;
    // Asks whether a folder is there, not whether the name is free: in the blocked case a regular
    // file stands at it and is meant to stay. A link is not followed, so a link to a folder would
    // not count as one either.
    EXPECT_FALSE(above >= 0 && ::fstatat(above, mirror.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(st.st_mode));
    if (above >= 0) ::close(above);
    auto errors = job->error_logs();
    std::sort(errors.begin(), errors.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(errors, expected);
    const auto events = view->events();
    ASSERT_GE(events.size(), 3u);
    // The last three events are the timing box, the warning with the failed copies and "focus". A
    // failed folder does not keep the success box from being shown.
    EXPECT_TRUE(events[events.size() - 3].starts_with("info 資訊: 緩存成功!")) << events[events.size() - 3];
    EXPECT_TRUE(events[events.size() - 2].starts_with("warning 警告: 以下檔案複製失敗:\n資料夾: "));
    ::chmod(x.c_str(), 0755);
  }
}

TEST_F(CopyJobTest, FoldersThatHoldTheCopyAreNotWalked) {
  struct Case {
    const char* name;
    std::function<void(CopyRequest&)> make;
    std::function<void(const FCopy&)> check;
  };
  const Case cases[] = {
      {"a link to the destination's parent",
       [this](CopyRequest&) { fs::create_directory_symlink("..", src_ / "uplink"); },
       [this](const FCopy& job) {
         // The link leads to the folder that holds both src and dest. Its src part is copied like
         // any other folder, while dest is passed over. The two files counted are f.txt itself and
         // the same file reached through uplink/src.
         EXPECT_EQ(read(dest_ / "uplink" / "src" / "f.txt"), "outer");
         EXPECT_FALSE(fs::exists(dest_ / "uplink" / "dest"));
         EXPECT_EQ(job.test_count(), 2);
       }},
      {"a link to the destination",
       [this](CopyRequest&) { fs::create_directory_symlink(dest_, src_ / "self"); },
       [this](const FCopy& job) {
         EXPECT_FALSE(fs::exists(dest_ / "self"));
         EXPECT_EQ(job.test_count(), 1);
       }},
      {"a link into the destination",
       [this](CopyRequest&) {
         // The link names a folder below the destination, not the destination itself, so comparing
         // a folder with the destination alone would not be enough to recognise it.
         write(dest_ / "sub" / "s.txt", "s");
         fs::create_directory_symlink(dest_ / "sub", src_ / "inner");
       },
       [this](const FCopy& job) {
         EXPECT_FALSE(fs::exists(dest_ / "inner"));
         EXPECT_EQ(job.test_count(), 1);
       }},
      {"a source inside the destination holding a folder of its own name",
       [this](CopyRequest& r) {
         const fs::path inside = dest_ / "new";
         write(inside / "f.txt", "outer");
         write(inside / "new" / "f.txt", "inner");  // its copy would land on the source's f.txt
         write(inside / "other" / "h.txt", "h");
         r.src_dir = inside.string();
       },
       [this](const FCopy&) {
         // The source is dest/new, so the copy of its folder "new" would go to dest/new, which is
         // the source again, and "outer" would become "inner". That folder is left out, while
         // f.txt and other are copied as usual.
         EXPECT_EQ(read(dest_ / "new" / "f.txt"), "outer");
         EXPECT_EQ(read(dest_ / "new" / "new" / "f.txt"), "inner");
         EXPECT_EQ(read(dest_ / "f.txt"), "outer");
         EXPECT_EQ(read(dest_ / "other" / "h.txt"), "h");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folio::testing::run_capture({"rm", "-rf", src_.string(), dest_.string()});
    fs::create_directories(dest_);
    write(src_ / "f.txt", "outer");
    CopyRequest r;
    // Has to run before the job is built, since a case may add links to the source or, as the last
    // one does, point the request at another source.
    c.make(r);
    auto job = run(std::make_shared<JobViewRecorder>(), r);
    // Folders left out because they hold the copy are not failures, so no line is expected for
    // them.
    EXPECT_TRUE(job->error_logs().empty()) << ::testing::PrintToString(job->error_logs());
    long long entries = 0;
    for (auto it = fs::recursive_directory_iterator(dest_); it != fs::recursive_directory_iterator(); ++it) ++entries;
    // A loose bound: the last case ends with the most entries, nine, while a copy that walked into
    // itself would add levels over and over. The iterator does not follow links to folders, so
    // counting cannot go round in circles.
    EXPECT_LT(entries, 20) << "the copy walked into itself";
    c.check(*job);
  }
}

TEST_F(CopyJobTest, AFolderLinkPlantedInTheCopyIsReplacedNotWrittenThrough) {
  const struct {
    const char* name;
    const char* link;  // below the destination
    const char* target;  // below the test's folder
  } cases[] = {{"where a worker's own folder goes", "a", "outside"},
               {"where a folder below it goes", "a/b", "outside"},
               {"a link whose target is gone", "a", "nowhere"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folio::testing::run_capture({"rm", "-rf", src_.string(), dest_.string(), (base_ / "outside").string()});
    write(src_ / "a" / "f.txt", "f");
    write(src_ / "a" / "b" / "g.txt", "g");
    fs::create_directories(base_ / "outside");
    // Makes only what lies above the link. For "a/b" that is a real folder dest/a, so just the
    // lower name is a link; for "a" it is the destination itself.
    fs::create_directories((dest_ / c.link).parent_path());
    // A link whose target is missing still occupies its name: creating a folder there fails,
    // although a test that follows the link says nothing exists. The third case covers this.
    fs::create_directory_symlink(base_ / c.target, dest_ / c.link);
    auto job = run(std::make_shared<JobViewRecorder>());
    EXPECT_TRUE(job->error_logs().empty()) << ::testing::PrintToString(job->error_logs());
    for (auto folder : {"a", "a/b"}) {
      EXPECT_FALSE(fs::is_symlink(dest_ / folder)) << folder;
      EXPECT_TRUE(fs::is_directory(dest_ / folder)) << folder;
    }
    EXPECT_EQ(read(dest_ / "a" / "f.txt"), "f");
    EXPECT_EQ(read(dest_ / "a" / "b" / "g.txt"), "g");
    // Anything here would have been written through the link. The next check does the same for the
    // missing target, which a copy following the link might have created.
    EXPECT_TRUE(fs::is_empty(base_ / "outside"));
    EXPECT_FALSE(fs::exists(base_ / "nowhere"));
  }
}

// Every entry below `root`, links not followed, as paths relative to it.
std::vector<std::string> entries_below(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(it->path().lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CopyJobTest, ALinkSwappedInForAFolderWhileTheCopyRunsIsNeverFollowed) {
  struct Case {
    const char* name;
    // Called once the source folder `folder` was listed and its copy made.
    std::function<void(const std::string& folder)> swap;
    std::vector<std::string> failures;  // the lines listed, sorted
    std::vector<std::string> copied;  // what the destination holds then
  };
  const fs::path outside = base_ / "outside";  // a folder of the user's beside the copy
  // Renaming keeps the folder and whatever holds it open alive; only its name becomes free for the
  // link. These ASSERTs leave just the lambda, so after a failed swap the job runs on and the
  // later checks report it.
  const auto swap_for_link = [](const fs::path& folder, const fs::path& moved, const fs::path& target) {
    ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(::symlink(target.c_str(), folder.c_str()), 0) << std::strerror(errno);
  };
  std::vector<std::string> b_files;
  for (int i = 0; i < 50; ++i) b_files.push_back("f" + std::to_string(i) + ".txt");
  // What the destination should hold when the copy of b was moved aside: the 50 files are under
  // a/b.moved, since the job goes on writing into the folder it entered and not to the place of
  // that name.
  std::vector<std::string> moved_copy{"a", "a/b", "a/b.moved", "a/g.txt", "top.txt"};
  for (const auto& f : b_files) moved_copy.push_back("a/b.moved/" + f);
  std::sort(moved_copy.begin(), moved_copy.end());
  const std::vector<std::string> without_b{"a", "a/g.txt", "top.txt"};
  const Case cases[] = {
      {"the copy of a folder, for a link to a folder outside the destination",
       [&](const std::string& folder) {
         // Waits until src/a/b itself is entered, when its copy exists. The two cases below act
         // one folder earlier, at src/a, so that b is already a link when the job comes to open it
         // and is refused with error 40.
         if (folder == (src_ / "a" / "b").string()) swap_for_link(dest_ / "a" / "b", dest_ / "a" / "b.moved", outside);
       },
       {"資料夾: " + (dest_ / "a" / "b").string() + " 在緩存時被移走或替換，其中的檔案不在該處。\n"},
       moved_copy},
      {"a source folder, for a link to the destination",
       [&](const std::string& folder) {
         if (folder == (src_ / "a").string()) swap_for_link(src_ / "a" / "b", base_ / "b.moved", dest_);
       },
       {"資料夾: " + (src_ / "a" / "b").string() + " 無法讀取。 錯誤: [Errno 40] Too many levels of symbolic links: '" +
        (src_ / "a" / "b").string() + "'\n"},
       without_b},
      {"a source folder, for a link to a folder outside the source",
       [&](const std::string& folder) {
         if (folder == (src_ / "a").string()) swap_for_link(src_ / "a" / "b", base_ / "b.moved", outside);
       },
       {"資料夾: " + (src_ / "a" / "b").string() + " 無法讀取。 錯誤: [Errno 40] Too many levels of symbolic links: '" +
        (src_ / "a" / "b").string() + "'\n"},
       without_b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folio::testing::run_capture({"rm", "-rf", src_.string(), dest_.string(), outside.string(), (base_ / "b.moved").string()});
    fs::create_directories(dest_);
    write(outside / "private.txt", "the user's own");
    write(src_ / "top.txt", "top");
    write(src_ / "a" / "g.txt", "g");
    for (const auto& f : b_files) write(src_ / "a" / "b" / f, f);
    auto view = std::make_shared<JobViewRecorder>();
    CopyRequest r;
    r.src_dir = src_.string();
    r.dest_dir = dest_.string();
    auto job = std::make_shared<FCopy>(r, view);
    // Set before the start, because the threads call it from then on. The swap thus happens at a
    // known point of the walk and does not depend on how fast the copy runs.
    job->copy_ways().entered = [&c](const std::string& folder, const std::string&) { c.swap(folder); };
    job->start();
    ASSERT_TRUE(job->wait_settled(folio::testing::wait_limit()));
    // Nothing outside the destination was written.
    EXPECT_EQ(entries_below(outside), std::vector<std::string>{"private.txt"});
    EXPECT_EQ(read(outside / "private.txt"), "the user's own");
    std::vector<std::string> copied = entries_below(dest_);
    // The link at a/b shows up as an entry in the first case only. Dropping the name from both
    // lists lets one comparison serve all the cases.
    copied.erase(std::remove(copied.begin(), copied.end(), "a/b"), copied.end());  // the link, where it was put
    std::vector<std::string> expected = c.copied;
    expected.erase(std::remove(expected.begin(), expected.end(), "a/b"), expected.end());
    EXPECT_EQ(copied, expected);
    // The failure is listed after the timing box.
    auto errors = job->error_logs();
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, c.failures);
    const auto events = view->events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(events[events.size() - 3].starts_with("info 資訊: 緩存成功!")) << events[events.size() - 3];
    // The warning box is built from box_lines(), so the test makes the expected text with the same
    // function the box text is compared to, rather than repeating its wording.
    EXPECT_EQ(events[events.size() - 2], "warning 警告: " + failed_copies_text(job->box_lines()));
  }
}

TEST_F(CopyJobTest, EachFolderCopyGetsItsSourceFoldersBitsWithoutTheSetIdBits) {
  const struct {
    const char* rel;
    mode_t source;
    mode_t copy;
  } folders[] = {
      {"private", 0700, 0700},
      {"private/inner", 0750, 0750},
      {"shared", 02775, 0775},  // no set-group-id
      {"readonly", 0555, 0555},  // its files and folders go in all the same
      {"readonly/below", 0500, 0500},
      {"drop", 01733, 01733},  // the sticky bit stays
  };
  // Each file holds the name of its own folder, so a file that ended up in the wrong copy would be
  // noticed by its text.
  for (const auto& f : folders) write(src_ / f.rel / "f.txt", f.rel);
  // The deepest first: a folder that may not be written holds its files.
  for (auto it = std::rbegin(folders); it != std::rend(folders); ++it) ::chmod((src_ / it->rel).c_str(), it->source);
  // An earlier copy left "private" open to everyone, and the destination
  // hands its group, and its set-group-id bit, to the folders made in it.
  fs::create_directories(dest_ / "private");
  ::chmod((dest_ / "private").c_str(), 0755);
  ::chmod(dest_.c_str(), 02755);

  // The source folder "readonly" has mode 0555. An ordinary user can put files into its copy only
  // while that copy may still be written, so its final bits cannot be given before it is filled.
  // The checks see the bits after the job has settled.
  auto job = run(std::make_shared<JobViewRecorder>());
  EXPECT_TRUE(job->error_logs().empty()) << ::testing::PrintToString(job->error_logs());
  for (const auto& f : folders) {
    // The set-id bits go and the sticky bit stays: 02775 becomes 0775 and 01733 is kept. For
    // "shared" this also means removing a bit that folders made in this destination inherit from
    // it.
    EXPECT_EQ(mode_of(dest_ / f.rel), f.copy) << f.rel;
    EXPECT_EQ(read(dest_ / f.rel / "f.txt"), f.rel);
  }
  EXPECT_EQ(mode_of(dest_), 02755u) << "the destination itself is the user's";
}

TEST_F(CopyJobTest, RunAsRootALinkIsFollowedOnlyWhenRootOrTheOwnerOfWhatItNamesMadeIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "the rule holds for root alone; run as root to test it";
  // Any user id other than root's would do. What counts is only that the planted links and the
  // vault belong to different users.
  constexpr uid_t kUser = 65534;
  // Root's: files that only root may read, in a folder that only root may enter.
  const fs::path vault = base_ / "vault";
  write(vault / "secret.txt", "root's");
  write(vault / "sub" / "deeper.txt", "root's too");
  ::chmod(vault.c_str(), 0700);
  // The user's own.
  const fs::path users = base_ / "users";
  write(users / "own.txt", "the user's");
  write(users / "own_folder" / "f.txt", "the user's folder");
  for (const fs::path& p : {users / "own.txt", users / "own_folder", users / "own_folder" / "f.txt"})
    ASSERT_EQ(::chown(p.c_str(), kUser, kUser), 0);
  write(src_ / "a" / "plain.txt", "plain");

  const struct {
    const char* rel;  // the link, below the source
    fs::path target;
    uid_t owner;
    const char* copied;  // what its copy holds (the file, or the one file of the folder); null: no copy
  } links[] = {
      {"planted.txt", vault / "secret.txt", kUser, nullptr},
      {"a/planted.txt", vault / "secret.txt", kUser, nullptr},
      {"planted_folder", vault / "sub", kUser, nullptr},
      {"roots.txt", vault / "secret.txt", 0, "root's"},
      {"a/roots.txt", vault / "secret.txt", 0, "root's"},
      {"roots_folder", vault / "sub", 0, "root's too"},
      {"users.txt", users / "own.txt", kUser, "the user's"},
      {"a/users.txt", users / "own.txt", kUser, "the user's"},
      {"users_folder", users / "own_folder", kUser, "the user's folder"},
  };
  std::vector<std::string> expected;
  for (const auto& l : links) {
    const fs::path link = src_ / l.rel;
    fs::create_symlink(l.target, link);
    // lchown changes the owner of the link itself; chown would follow it and hand the target to
    // the user, which would turn a planted link into a permitted one.
    ASSERT_EQ(::lchown(link.c_str(), l.owner, l.owner), 0) << std::strerror(errno);
    // The three planted links have a null text: the user owns the link and root owns the target,
    // so each must give a line with error 13. Links made by root, and the user's links to the
    // user's own files, are followed and add no line.
    if (l.copied) continue;
    const bool folder = fs::is_directory(l.target);
    expected.push_back(std::string(folder ? "資料夾: " : "檔案: ") + link.string() +
                       (folder ? " 無法讀取。 錯誤: " : " 複製失敗。 錯誤: ") + "[Errno 13] Permission denied: '" +
                       link.string() + "'\n");
  }

  auto job = run(std::make_shared<JobViewRecorder>());
  for (const auto& l : links) {
    SCOPED_TRACE(l.rel);
    const fs::path copy = dest_ / l.rel;
    if (!l.copied) {
      EXPECT_FALSE(fs::exists(copy));
    } else if (fs::is_directory(l.target)) {
      ASSERT_TRUE(fs::is_directory(copy));
      // Each folder named by a link holds one file, but the names differ (deeper.txt, f.txt), so
      // the file is taken from the listing instead of by name.
      const fs::path file = *fs::directory_iterator(copy);
      EXPECT_EQ(read(file), l.copied);
    } else {
      EXPECT_EQ(read(copy), l.copied);
    }
  }
  EXPECT_EQ(read(dest_ / "a" / "plain.txt"), "plain");
  auto errors = job->error_logs();
  std::sort(errors.begin(), errors.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(errors, expected);
}

TEST_F(CopyJobTest, AChosenFolderMovedOrReplacedBeforeTheStartRefusesTheCopyAndNothingIsWritten) {
  const fs::path outside = base_ / "outside";  // a folder of the user's beside the copy
  const fs::path moved = base_ / "moved";      // where a chosen folder went
  enum Outcome { refused_source, refused_destination, copied };
  struct Case {
    const char* name;
    bool destination_missing_when_chosen;
    std::function<void()> change;  // between choosing and starting
    Outcome outcome;
  };
  // The job's own files go into a destination that was missing only once a
  // worker has made it: "a/f.txt" is the file that tells a copy.
  const auto swap = [&](const fs::path& chosen, const std::function<void()>& put_in_place) {
    // The chosen folder is renamed and not removed. It therefore goes on existing beside its
    // replacement, which cannot take over its identity, and the test can look later whether
    // something was written into it.
    ASSERT_EQ(::rename(chosen.c_str(), moved.c_str()), 0) << std::strerror(errno);
    put_in_place();
  };
  // Looks at the entry without following links, so a link put in place of a folder counts as
  // holding nothing; what it leads to is checked separately through `outside`. A missing path
  // passes as well.
  const auto holds_nothing = [](const fs::path& p) {
    return !fs::is_directory(fs::symlink_status(p)) || entries_below(p).empty();
  };
  const Case cases[] = {
      {"nothing changed", false, [] {}, copied},
      {"the destination, for a link to a folder",
       false,
       [&] { swap(dest_, [&] { fs::create_directory_symlink(outside, dest_); }); },
       refused_destination},
      {"the destination, for another folder", false, [&] { swap(dest_, [&] { fs::create_directory(dest_); }); },
       refused_destination},
      {"the destination, moved away", false, [&] { swap(dest_, [] {}); }, refused_destination},
      {"a missing destination, for a link to a folder",
       true,
       [&] { fs::create_directory_symlink(outside, dest_); },
       refused_destination},
      {"a missing destination, still missing", true, [] {}, copied},
      {"the source, for a link to a folder", false,
       [&] { swap(src_, [&] { fs::create_directory_symlink(outside, src_); }); }, refused_source},
      {"the source, for another folder",
       false,
       [&] {
         swap(src_, [&] {
           write(src_ / "top.txt", "another");
           write(src_ / "a" / "f.txt", "another");
         });
       },
       refused_source},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folio::testing::run_capture({"rm", "-rf", src_.string(), dest_.string(), outside.string(), moved.string()});
    write(outside / "private.txt", "the user's own");
    write(src_ / "top.txt", "top");
    write(src_ / "a" / "f.txt", "f");
    if (!c.destination_missing_when_chosen) fs::create_directories(dest_);
    CopyRequest r;
    // Both pins have to be taken before the change, as they stand for what was there when the
    // folders were chosen. The request's paths stay empty here; run() fills in the same two
    // folders afterwards.
    r.src_pin = pin_folder(src_.string());
    r.dest_pin = pin_folder(dest_.string());
    c.change();
    auto view = std::make_shared<JobViewRecorder>();
    auto job = run(view, r);
    const auto events = view->events();
    ASSERT_FALSE(events.empty());
    if (c.outcome == copied) {
      EXPECT_FALSE(fs::is_symlink(dest_));
      EXPECT_EQ(read(dest_ / "a" / "f.txt"), "f");
      EXPECT_EQ(events[events.size() - 1], "focus");
    } else {
      // A refused job ends with an error that names the side that changed. It must also have told
      // the view that it is no longer running, and its counter has to show that no file was
      // touched.
      EXPECT_EQ(events.back(), std::string("error 錯誤: ") +
                                   (c.outcome == refused_source ? kSourceReplacedText : kDestinationReplacedText));
      EXPECT_NE(std::find(events.begin(), events.end(), "running off"), events.end());
      EXPECT_EQ(job->test_count(), 0);
      // Nothing written anywhere.
      EXPECT_EQ(entries_below(outside), std::vector<std::string>{"private.txt"});
      EXPECT_TRUE(holds_nothing(dest_));
      // When the source was swapped, `moved` is the original source with its files still in it, so
      // only a moved destination can be expected to be empty.
      if (c.outcome == refused_destination) {
        EXPECT_TRUE(holds_nothing(moved));
      }
    }
    EXPECT_EQ(read(outside / "private.txt"), "the user's own");
  }
}

TEST_F(CopyJobTest, TheDestinationMovedWhileTheCopyRunsIsListedLikeAFolderOfIt) {
  write(src_ / "top.txt", "top");
  write(src_ / "a" / "f.txt", "f");
  const fs::path moved = base_ / "moved";
  auto view = std::make_shared<JobViewRecorder>();
  CopyRequest r;
  r.src_dir = src_.string();
  r.dest_dir = dest_.string();
  r.src_pin = pin_folder(r.src_dir);
  r.dest_pin = pin_folder(r.dest_dir);
  auto job = std::make_shared<FCopy>(r, view);
  // Moves the whole destination once src/a has been entered, so a/f.txt is still to be copied at
  // that moment and must follow the folder to its new name.
  job->copy_ways().entered = [&](const std::string& folder, const std::string&) {
    if (folder == (src_ / "a").string()) {
      ASSERT_EQ(::rename(dest_.c_str(), moved.c_str()), 0) << std::strerror(errno);
    }
  };
  job->start();
  ASSERT_TRUE(job->wait_settled(folio::testing::wait_limit()));
  // Written into the folder chosen, wherever it went; nothing at its old place.
  EXPECT_EQ(read(moved / "a" / "f.txt"), "f");
  EXPECT_FALSE(fs::exists(dest_));
  // One line for the destination itself is enough; a/f.txt did get its copy, only not at the place
  // the user named.
  EXPECT_EQ(job->error_logs(),
            std::vector<std::string>{"資料夾: " + dest_.string() + " 在緩存時被移走或替換，其中的檔案不在該處。\n"});
  const auto events = view->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "warning 警告: " + failed_copies_text(job->box_lines()));
}

// A folder of the copy that was let go (more folders are open than the
// budget allows) is opened again by its name when a folder below it is
// reached; should another folder stand there by then, it is not that one.
TEST_F(CopyJobTest, AFolderSwappedInWhileItsFolderWasClosedIsNeitherReadNorWrittenThrough) {
  const fs::path outside = base_ / "outside";  // a folder of someone else's
  const fs::path moved = base_ / "moved";
  const struct {
    const char* name;
    fs::path swapped;  // for `outside`, once the folder's own files were listed
    std::string failure;
  } cases[] = {
      {"the copy of a folder", dest_ / "a",
       "資料夾: " + (dest_ / "a" / "b").string() + " 建立失敗。 錯誤: [Errno 116] Stale file handle: '" +
           (dest_ / "a" / "b").string() + "'\n"},
      {"a source folder", src_ / "a",
       "資料夾: " + (src_ / "a" / "b").string() + " 無法讀取。 錯誤: [Errno 116] Stale file handle: '" +
           (src_ / "a" / "b").string() + "'\n"},
  };
  // The budget belongs to the whole process, not to this job, so the old value is kept and put
  // back by a destructor. That also covers a test that ends early at a failed ASSERT and spares
  // the tests after it.
  const long budget = HeldFolder::budget();
  HeldFolder::set_budget(0);  // every folder but the roots is let go as soon as it is not used
  const struct Restore {
    long budget;
    ~Restore() { HeldFolder::set_budget(budget); }
  } restore{budget};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folio::testing::run_capture({"rm", "-rf", src_.string(), dest_.string(), outside.string(), moved.string()});
    fs::create_directories(dest_);
    write(src_ / "a" / "f.txt", "f");
    write(src_ / "a" / "b" / "g.txt", "the user's");
    write(outside / "private.txt", "someone else's");
    write(outside / "b" / "g.txt", "someone else's");
    auto view = std::make_shared<JobViewRecorder>();
    CopyRequest r;
    r.src_dir = src_.string();
    r.dest_dir = dest_.string();
    // One thread: the folder "a" is let go before "a/b" is reached.
    auto job = std::make_shared<FCopy>(r, view, jobs::TreeJob::Settings{.threads = 1});
    job->copy_ways().entered = [&](const std::string& folder, const std::string&) {
      if (folder != (src_ / "a").string()) return;
      // Two renames, since the name must be free before the other folder takes it. With no budget
      // and one thread, the job has let "a" go by the time it turns to a/b and opens it again by
      // name. It then finds another folder, which shows as error 116.
      ASSERT_EQ(::rename(c.swapped.c_str(), moved.c_str()), 0) << std::strerror(errno);
      ASSERT_EQ(::rename(outside.c_str(), c.swapped.c_str()), 0) << std::strerror(errno);
    };
    job->start();
    ASSERT_TRUE(job->wait_settled(folio::testing::wait_limit()));
    // The folder swapped in is as it was, and nothing of it was copied.
    EXPECT_EQ(entries_below(c.swapped), (std::vector<std::string>{"b", "b/g.txt", "private.txt"}));
    EXPECT_EQ(read(c.swapped / "b" / "g.txt"), "someone else's");
    // When the copy's folder was swapped, dest/a is the stranger's folder and rightly holds its
    // own b/g.txt. Only in the case of the source would that file have been made by the job.
    if (c.swapped != dest_ / "a") {
      EXPECT_FALSE(fs::exists(dest_ / "a" / "b" / "g.txt"));
    }
    auto errors = job->error_logs();
    // Looks for the one line that matters and allows others beside it, because a swapped folder
    // may lead to more lines than this.
    EXPECT_NE(std::find(errors.begin(), errors.end(), c.failure), errors.end()) << ::testing::PrintToString(errors);
  }
}

TEST_F(CopyJobTest, ADeepTreeKeepsFewFolderDescriptorsOpenAndIsCopiedWhole) {
  // 400 levels, each with a file and an empty folder beside the next level.
  constexpr int kDepth = 400;
  {
    int fd = ::open(src_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // The chain is built through descriptors, but the names are short: 400 times "/dd" adds 1200
    // characters, well below Linux's limit of 4096. So diff can still open the files by their full
    // path afterwards.
    for (int level = 0; level < kDepth; ++level) {
      const int f = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(f, 0);
      const std::string text = std::to_string(level);
      ASSERT_EQ(::write(f, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(f);
      ASSERT_EQ(::mkdirat(fd, "e", 0755), 0);
      ASSERT_EQ(::mkdirat(fd, "dd", 0755), 0);
      const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      ASSERT_GE(next, 0);
      fd = next;
    }
    ::close(fd);
  }
  const long budget = HeldFolder::budget();
  HeldFolder::set_budget(8);
  const struct Restore {
    long budget;
    ~Restore() { HeldFolder::set_budget(budget); }
  } restore{budget};
  std::atomic<long> most{0};
  auto view = std::make_shared<JobViewRecorder>();
  CopyRequest r;
  r.src_dir = src_.string();
  r.dest_dir = dest_.string();
  constexpr unsigned kThreads = 4;
  auto job = std::make_shared<FCopy>(r, view, jobs::TreeJob::Settings{.threads = kThreads});
  job->copy_ways().entered = [&most](const std::string&, const std::string&) {
    long now = HeldFolder::open_count();
    // Raises `most` to `now` unless it is already as high. A failed exchange loads the current
    // value into `seen`, and the loop ends when the exchange succeeds or another thread has stored
    // a number at least as large, so no maximum is lost between threads.
    for (long seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
  };
  job->start();
  ASSERT_TRUE(job->wait_settled(2 * folio::testing::wait_limit()));
  EXPECT_TRUE(job->error_logs().empty()) << ::testing::PrintToString(job->error_logs());
  // One file at each level makes 400; the empty folders beside them are not counted.
  EXPECT_EQ(job->test_count(), kDepth);
  const auto diff = folio::testing::run_capture({"diff", "-r", src_.string(), dest_.string()});
  EXPECT_EQ(diff.status, 0) << diff.out.substr(0, 2000);
  // Two sides of 400 levels, held all at once, would be 800 descriptors.
  EXPECT_GT(most.load(), 0);
  // The limit is the budget plus a few descriptors that each thread may have in use at the moment:
  // 8 + 6 * 4 = 32. It grows with the threads and not with the depth of the tree.
  EXPECT_LE(most.load(), 8 + 6 * static_cast<long>(kThreads)) << "open at once";
  // The job object still exists here, so folders must be closed when the copy ends and not only
  // when the job is destroyed.
  EXPECT_EQ(HeldFolder::open_count(), 0);
}

TEST_F(CopyJobTest, AFolderDeeperThanPathMaxIsCopiedToo) {
  std::vector<std::string> chain;
  std::size_t length = src_.string().size();
  // Each name has 200 characters, within the usual limit of 255 for one name, and adds 201 with
  // its slash. With a PATH_MAX of 4096 about 22 names take the path past 4396. The margin of 300
  // keeps the destination's path over the limit too.
  while (length < PATH_MAX + 300) {
    chain.push_back(std::string(200, static_cast<char>('a' + chain.size() % 26)));
    length += 201;
  }
  make_deep_chain(src_, chain, "f.txt");
  auto job = run(std::make_shared<JobViewRecorder>());
  EXPECT_TRUE(job->error_logs().empty()) << ::testing::PrintToString(job->error_logs());
  // The copy is too deep to be opened by its full path, so read() would give an empty string. The
  // test goes down one folder at a time, the way the chain was made, and an ASSERT on the next
  // round reports a missing level.
  int fd = ::open(dest_.c_str(), O_RDONLY | O_DIRECTORY);
  for (const std::string& name : chain) {
    ASSERT_GE(fd, 0) << name.substr(0, 1);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  // Filled with zeros so that the four bytes read below form a terminated string for the
  // comparison.
  char text[8] = {};
  const int f = ::openat(fd, "f.txt", O_RDONLY);
  ::close(fd);
  ASSERT_GE(f, 0);
  EXPECT_EQ(::read(f, text, sizeof text), 4);
  ::close(f);
  EXPECT_STREQ(text, "deep");
}

// A copy in a child process, read line by line.
class CopyChild {
 public:
  // Starts the copy program with its standard output going into a pipe. If the pipe or the process
  // cannot be made, pid_ stays or becomes -1 and running() is false, which the tests check before
  // they go on.
  explicit CopyChild(const std::vector<std::string>& args) {
    int fds[2];
    // Both ends close by themselves when the child's program starts. The copy of the write end
    // that becomes its standard output does not carry the flag, so that is the only end the child
    // keeps.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> all{FOLIOWARE_COPY_CHILD};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, so they are collected only when that vector is
    // complete; adding to it later could move the strings.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's own write end is closed by now. Otherwise the pipe would never report its end,
    // and reading after the child's death would last until the time limit.
    out_ = fds[0];
  }
  // Ends a child that is still running and collects it, so a test that leaves early keeps neither
  // a copy at work on its folders nor a zombie.
  ~CopyChild() {
    kill();
    if (out_ >= 0) ::close(out_);
  }
  bool running() const { return pid_ > 0; }
  // The next line that starts with `head`; empty at the end or after the
  // suite's wait limit.
  std::string line_starting(const std::string& head) {
    // Lines that do not match are dropped for good, so lines must be asked for in the order they
    // are printed. Complete lines left over stay in buffer_ for the next call. A final piece
    // without a line break is not returned.
    const auto deadline = std::chrono::steady_clock::now() + folio::testing::wait_limit();
    for (;;) {
      for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.starts_with(head)) return line;
      }
      // The time left is worked out again in each round, so a child that keeps printing other
      // lines cannot stretch the wait beyond the one deadline.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // SIGKILL cannot be caught, so the copy gets no chance to clean up, which is what these tests
  // are about. The check of pid_ matters: a kill aimed at -1 would go to every process the user
  // may signal.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
  }
  // Goes on when a signal interrupts waitpid. Returns the exit status, or -1 for a child ended by
  // a signal. Setting pid_ to -1 keeps later calls from signalling an id that may belong to
  // another process by then; called without a child, it returns 0.
  int wait() {
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

TEST_F(CopyJobTest, KilledCopiesLeaveNoTemporaryAndNoPartialFileAfterOneCompleteCopy) {
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"top.bin", 3 << 20}, {"a/one.bin", 2 << 20}, {"a/b/two.bin", 1 << 20}, {"c/three.bin", 2 << 20}, {"c/small.txt", 5}};
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed files");
    folio::testing::run_capture({"rm", "-rf", src_.string(), dest_.string()});
    fs::create_directories(dest_);
    std::vector<std::string> args{src_.string(), dest_.string()};
    if (named) args.push_back("--named");
    // rel -> every content its copy may have had
    std::map<std::string, std::vector<std::string>> contents;
    // The seeds are 101 to 105 in the first generation and 201 to 205 in the second, one per file.
    // So no two files are meant to share their bytes, and a copy can be told to be of one
    // generation or the other.
    auto write_generation = [&](unsigned generation) {
      unsigned seed = generation * 100;
      for (const auto& [rel, size] : files) {
        std::string bytes = noise(size, ++seed);
        write(src_ / rel, bytes);
        contents[rel].push_back(std::move(bytes));
      }
    };
    // Everything at a final name is one whole copy; returns the temporaries.
    auto look = [&](const char* when) {
      // A file at a final name may hold either generation, since a kill can come before or after
      // its replacement, but it must equal one of them in full. Part of a file, or a mix of old
      // and new, matches neither.
      std::vector<std::string> temporaries;
      for (const auto& entry : fs::recursive_directory_iterator(dest_)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (temporary_owner(name) > 0) {
          temporaries.push_back(entry.path().string());
          continue;
        }
        const std::string rel = fs::relative(entry.path(), dest_).string();
        const auto it = contents.find(rel);
        if (it == contents.end()) {
          ADD_FAILURE() << when << ": unexpected file " << rel;
          continue;
        }
        const std::string bytes = read(entry.path());
        EXPECT_NE(std::find(it->second.begin(), it->second.end(), bytes), it->second.end())
            << when << ": " << rel << " holds " << bytes.size() << " bytes that no whole copy had";
      }
      return temporaries;
    };
    // Kills at whatever point, then held at every file's last step.
    auto kill_repeatedly = [&](const char* phase, const char* hold_option) {
      for (int delay_ms : {0, 2, 8}) {
        CopyChild child(args);
        ASSERT_TRUE(child.running());
        // Waits for the first line of the job, so the delay is counted from a copy that has begun
        // and not from the start of the process.
        child.line_starting("[FCopy] 主線程已啟動!");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        child.kill();
        look(phase);
      }
      // Each held run cleans what the runs before it left; the last one's
      // temporary stays for the complete copy.
      for (std::size_t hold = 1; hold <= files.size(); ++hold) {
        auto with_hold = args;
        with_hold.insert(with_hold.end(), {hold_option, std::to_string(hold)});
        CopyChild child(with_hold);
        ASSERT_TRUE(child.running());
        // An empty answer means that the child ended or the time ran out before that many files
        // were about to be placed, so the kill would have missed the step it is meant for.
        EXPECT_FALSE(child.line_starting("hold ").empty()) << phase << ": hold " << hold;
        child.kill();
        look(phase);
      }
    };
    auto complete = [&](const char* when) {
      CopyChild child(args);
      ASSERT_TRUE(child.running());
      // Waits for the last line before collecting the child: "done 0" says that no failure was
      // listed, and the exit status then confirms that the job settled.
      EXPECT_EQ(child.line_starting("done "), "done 0") << when;
      EXPECT_EQ(child.wait(), 0) << when;
      EXPECT_EQ(look(when), std::vector<std::string>{}) << when;
      for (const auto& [rel, size] : files) EXPECT_EQ(read(dest_ / rel), contents[rel].back()) << when << ": " << rel;
    };

    write_generation(1);
    const auto before_first = look("nothing copied yet");
    kill_repeatedly("first copies", "--hold");
    // Expected with named temporaries only. A file without a name vanishes with the process that
    // had it open, so killed first copies may leave nothing behind otherwise.
    if (named) {
      EXPECT_FALSE(look("after the first kills").empty()) << "the kills left no temporary to clean";
    }
    complete("the first complete copy");
    write_generation(2);
    // Counts only copies that have a temporary name. Each of the five files has a copy at its
    // final name by now, so each is replaced, and a replacement needs such a name in either mode;
    // all five holds can therefore be reached.
    kill_repeatedly("replacements", "--hold-renamed");
    // Every held replacement had its temporary name when it was killed.
    EXPECT_FALSE(look("after the replacing kills").empty()) << "the kills left no temporary to clean";
    complete("the complete copy after the kills");
    EXPECT_TRUE(before_first.empty());
  }
}

TEST_F(CopyJobTest, OnlyTheTemporariesOfKilledCopiesAreRemovedNeverAUsersFileNamedLikeOne) {
  write(src_ / "top.txt", "top");
  write(src_ / "a" / "f.txt", std::string(1 << 20, 'f'));
  // A temporary that a killed copy left.
  std::vector<std::string> left;
  {
    CopyChild child({src_.string(), dest_.string(), "--named", "--hold", "1"});
    ASSERT_TRUE(child.running());
    ASSERT_FALSE(child.line_starting("hold ").empty());
    child.kill();
    for (const auto& e : fs::recursive_directory_iterator(dest_))
      if (temporary_owner(e.path().filename().string()) > 0) left.push_back(e.path().string());
    ASSERT_EQ(left.size(), 1u);
  }
  // The user's own files, named like temporaries of processes that ended.
  const pid_t ended = ::fork();
  // Gives an id whose process has surely ended, as waitpid collects it before the id is used.
  // _exit leaves at once, without running the test program's exit handlers or writing out its
  // buffers a second time.
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  std::vector<fs::path> users = {dest_ / (".notes.fwcopy-" + std::to_string(ended) + "-1"),
                                 dest_ / "a" / (".f.txt.fwcopy-" + std::to_string(ended) + "-7")};
  // Signal 0 sends nothing and only asks whether the process exists. The file is added just when
  // the answer is that it does not, so its name, too, points to an owner that is gone.
  if (::kill(3999999, 0) != 0 && errno == ESRCH) users.push_back(dest_ / ".notes.fwcopy-3999999-1");
  for (const auto& p : users) write(p, "the user's own");
  // An empty file of the user's, named alike, stays too.
  const fs::path empty_users = dest_ / (".empty.fwcopy-" + std::to_string(ended) + "-2");
  write(empty_users, "");
  // The owner may read and write this file, and that is what sets it apart from the next one: both
  // are empty, bear the name of a dead process's temporary and differ only in their permissions.
  fs::permissions(empty_users, fs::perms::owner_read | fs::perms::owner_write);
  // A copy killed between creating a named temporary and marking it leaves
  // it empty and without any permission: that one goes.
  const fs::path unmarked = dest_ / "a" / (".f.txt.fwcopy-" + std::to_string(ended) + "-3");
  // A mode of 0 applies to later opens; the descriptor returned here may still write. The result
  // is an empty file without any permission, the state described above.
  const int fd = ::open(unmarked.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ::close(fd);

  auto job = run(std::make_shared<JobViewRecorder>());
  EXPECT_TRUE(job->error_logs().empty()) << ::testing::PrintToString(job->error_logs());
  EXPECT_FALSE(fs::exists(left[0])) << left[0];
  EXPECT_FALSE(fs::exists(unmarked)) << unmarked;
  EXPECT_TRUE(fs::exists(empty_users)) << empty_users;
  // A name alone must not be enough for removal: these files carry a dead process's id in the
  // right form, yet hold text the copy never marked as its own.
  for (const auto& p : users) EXPECT_EQ(read(p), "the user's own") << p;
  EXPECT_EQ(read(dest_ / "a" / "f.txt"), std::string(1 << 20, 'f'));
}

TEST_F(CopyJobTest, RunningOutOfFileDescriptorsIsListedAndTheCopyEnds) {
  // Chains deeper than a process allowed few open files can hold.
  for (const char* top : {"a", "b"}) {
    // Two chains of 40 folders, each with its only file at the bottom, so the walk has to go all
    // the way down while few descriptors are to be had.
    fs::path folder = src_ / top;
    for (int level = 0; level < 40; ++level) folder /= "d";
    write(folder / "f.txt", "f");
  }
  CopyChild child({src_.string(), dest_.string(), "--open-files", "8"});
  ASSERT_TRUE(child.running());
  std::vector<std::string> failures;
  std::string line;
  // An empty prefix matches each line, so nothing printed is dropped. The loop ends at the "done"
  // line, or at an empty result when the output stops or the time runs out.
  while (!(line = child.line_starting("")).empty() && !line.starts_with("done "))
    if (line.starts_with("failure ")) failures.push_back(line);
  // Checks two things at once: that the last line was reached, since `line` would be empty
  // otherwise, and that the number in it equals the failure lines seen before.
  EXPECT_EQ(line, "done " + std::to_string(failures.size())) << "the copy did not end";
  EXPECT_TRUE(std::any_of(failures.begin(), failures.end(),
                          [](const std::string& f) { return f.find("[Errno 24] Too many open files") != std::string::npos; }))
      << ::testing::PrintToString(failures);
  EXPECT_EQ(child.wait(), 0);
}

// Of 25 lines the first 20, f0 to f19, are shown and the other 5 only counted. The space after
// each name keeps the search for "f20 " exact.
TEST(FailedCopiesText, LongListIsCut) {
  std::vector<std::string> lines;
  for (int i = 0; i < 25; ++i) lines.push_back("檔案: f" + std::to_string(i) + " 複製失敗。 錯誤: e\n");
  const std::string text = failed_copies_text(lines);
  EXPECT_NE(text.find("f19 "), std::string::npos);
  EXPECT_EQ(text.find("f20 "), std::string::npos);
  EXPECT_TRUE(text.ends_with("...以及其他 5 個錯誤。"));
}

}  // namespace
}  // namespace folio::caching
