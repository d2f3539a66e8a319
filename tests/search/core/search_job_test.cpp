/*
 * Runs the search job with no window, against small folder trees on the real file system, and
 * checks what it hands to its view, prints to standard output and counts. A test builds its tree
 * under the fixture's temporary root, describes the search in a request, starts the job and blocks
 * until it has settled. Only then are the recorded view events, the captured output and the job's
 * counters read. Where an order depends on how the file system lists a folder, the expected order
 * is taken from the job's own listing helper instead of being written down.
 */
#include "search/core/search_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "jobs/folder_listing.h"
#include "support/job_view_recorder.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace folio::search {
namespace {

namespace fs = std::filesystem;
using testing::JobViewRecorder;
using namespace std::chrono_literals;

// Owns the temporary root that each test fills, and the helpers to build a tree, describe a search
// and run it to its end. The tests pass relative names to touch() and at(), and compare the
// absolute paths that at() returns.
class SearchJobTest : public ::testing::Test {
 protected:
  // Folders that a test closed are opened again, for the removal.
  void TearDown() override {
    // Errors are collected here instead of thrown, so a tree that can't be read in part still lets
    // the test end normally.
    std::error_code ec;
    // The order matters: a folder gets its rights back in the loop body, before the iterator steps
    // into it, so folders below a closed one are reached too. Links are left out because chmod
    // follows them and would change the target.
    for (auto& p : fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec))
      if (p.is_directory(ec) && !p.is_symlink(ec)) ::chmod(p.path().c_str(), 0755);
  }
  // Takes a path relative to the root and creates the folders above it first, since an ofstream
  // does not create them. The content is a single byte; the tests look at names and counts only.
  void touch(const fs::path& rel) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
  }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  // The tree of the examples: nested and top-level links to folders, a
  // broken link, FIFOs and empty folders.
  void make_fixture() {
    touch("setup.exe");
    touch("setup.txt");
    touch("setup.EXE");
    // A failed assertion returns from make_fixture() only, and the calling test would go on with
    // half a tree.
    ASSERT_EQ(::mkfifo(at("fifo_top").c_str(), 0600), 0);
    fs::create_symlink(root_ / "missing", root_ / "broken_top");
    for (auto name : {"launcherhelper.exe", "LauncherService.exe", "launcher.dll", "setup.EXE", "bin/setup_x64.exe"})
      touch(fs::path("a") / name);
    // The target b is created further down. A symbolic link may be made before its target exists,
    // and by the time the job runs it leads to a real folder.
    fs::create_directory_symlink(root_ / "b", root_ / "a" / "inner_link");
    fs::create_symlink(root_ / "nowhere", root_ / "a" / "broken");
    ASSERT_EQ(::mkfifo(at("a/fifo").c_str(), 0600), 0);
    fs::create_directories(root_ / "b");
    // A chain of folders without files: d still gets a worker of its own, but adds nothing to the
    // examined or found files.
    fs::create_directories(root_ / "d" / "deep" / "deeper");
    // The same folder as a under a second name in the root. The job follows this link, so
    // everything below a is searched twice, while inner_link inside a is not entered.
    fs::create_directory_symlink(root_ / "a", root_ / "linkdir_top");
  }

  // Starts a job and blocks until it has settled, so that callers can read the counters and the
  // recorded events without racing the workers. The job comes back as a shared pointer for that
  // purpose.
  std::shared_ptr<FSearch> run(SearchRequest r, const std::shared_ptr<JobViewRecorder>& view,
                               FSearch::Settings s = {}) {
    auto job = std::make_shared<FSearch>(std::move(r), view, s);
    job->start();
    // An EXPECT, because the ASSERT macros return without a value and can't be used in a function
    // that returns one.
    EXPECT_TRUE(job->wait_settled(folio::testing::wait_limit()));
    return job;
  }

  // Sets only the root and the filters. The other fields keep their defaults, which the tests rely
  // on: the first test's printed settings show that executables only is on and the other two
  // comparison options are off.
  SearchRequest request(std::vector<std::string> filters) {
    SearchRequest r;
    r.target_search_path = root_.string();
    r.filter_list = std::move(filters);
    return r;
  }

  // Must stay above root_, which is initialised from it. Members are destroyed after TearDown()
  // has run, so the folders are open again by the time this object goes.
  folio::testing::TempDir dir_{"folioware-search"};
  const fs::path root_ = dir_.path();
};

TEST_F(SearchJobTest, FixtureTreeGivesTheFoundListCountsAndSteps) {
  make_fixture();
  auto view = std::make_shared<JobViewRecorder>();
  ::testing::internal::CaptureStdout();
  auto job = run(request({"launcher", "setup"}), view);
  const std::string out = ::testing::internal::GetCapturedStdout();

  const auto found_list = view->found_paths();
  std::multiset<std::string> found(found_list.begin(), found_list.end());
  // Matching respects case in both name and extension: LauncherService.exe, setup.EXE and
  // setup.txt are absent, and launcher.dll fails on its extension. A multiset is compared because
  // the order between workers isn't fixed, while a path reported twice must still show up as a
  // difference.
  const std::multiset<std::string> expected = {
      at("setup.exe"),
      at("a/launcherhelper.exe"),
      at("a/bin/setup_x64.exe"),
      at("linkdir_top/launcherhelper.exe"),
      at("linkdir_top/bin/setup_x64.exe"),
  };
  EXPECT_EQ(found, expected);
  // Within one worker the order of a sequential walk: a folder's files first.
  const auto list = view->found_paths();
  // Gives the index of a path in the found list, or the list's size if it is missing.
  const auto pos = [&](const std::string& p) { return std::find(list.begin(), list.end(), p) - list.begin(); };
  EXPECT_LT(pos(at("a/launcherhelper.exe")), pos(at("a/bin/setup_x64.exe")));
  // Top: three files (the FIFO and the broken link passed over); a and its
  // link: six entries each (the broken link and the FIFO examined as files,
  // the link to a folder not) plus bin's one.
  EXPECT_EQ(job->test_count(), 3 + 7 + 7);
  EXPECT_EQ(job->number_of_worker_threads(), 4);  // a, b, d, linkdir_top
  EXPECT_EQ(job->count_of_worker_finished_work(), 4);

  const std::vector<std::string> events = view->events();
  // Stops the test on a wrong count, as the slices and the index below need all 14 events: six up
  // to the found list, one timing box and seven of cleaning up.
  ASSERT_EQ(events.size(), 14u) << ::testing::PrintToString(events);
  const std::vector<std::string> head = {"running on", "marquee stop", "indeterminate", "status 正在搜索中...",
                                         "movement on", "found 5"};
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 6), head);
  EXPECT_TRUE(events[6].starts_with("info 資訊: 搜索成功! \n總共耗時 00小時:00分:0") &&
              events[6].ends_with("秒\n共搜索 17 個檔案。"))
      << events[6];
  // The clean-up comes after the result: the bar is set back to determinate and 0, the running
  // flag goes off, and the marquee starts last.
  const std::vector<std::string> tail = {"focus",   "movement off", "determinate",  "progress 0",
                                         "value 0", "running off",  "marquee start"};
  EXPECT_EQ(std::vector<std::string>(events.begin() + 7, events.end()), tail);
  EXPECT_EQ(view->ticks.load(), 0);

  // Compares everything printed before the main search thread's first line, so an extra or missing
  // settings line fails as well.
  EXPECT_EQ(out.substr(0, out.find("[FSearch] 主")),
            "Filter List : ['launcher', 'setup']\nFile must be executable : True\n"
            "Compare from end to start : False\nMust same as filter: False\nCustom ext: \n");
  EXPECT_NE(out.find("[FSearch]開啟子線程數:  4\n"), std::string::npos);
  std::set<std::string> walked;
  // The prefix is cut off the rest of each matching line, which leaves the folder that the worker
  // was given. The set is compared because the workers may start in any order.
  for (const auto& w : testing::worker_lines(out, "ChildSearchWorker", "started. Walk in directory "))
    walked.insert(w.tail.substr(std::string("started. Walk in directory ").size()));
  const int finished_lines = testing::worker_lines(out, "ChildSearchWorker", "finished work!").size();
  EXPECT_EQ(walked, (std::set<std::string>{at("a"), at("b"), at("d"), at("linkdir_top")}));
  EXPECT_EQ(finished_lines, 4);
}

TEST_F(SearchJobTest, CountingModeSetsTheMaximumAndTicksExaminedFiles) {
  make_fixture();
  auto view = std::make_shared<JobViewRecorder>();
  auto r = request({"launcher", "setup"});
  r.calculate_number_of_files = true;
  ::testing::internal::CaptureStdout();
  auto job = run(r, view);
  ::testing::internal::GetCapturedStdout();
  const auto events = view->events();
  const std::vector<std::string> head = {"running on",  "marquee stop", "status 計算數量中...", "status 正在搜索中...",
                                         "maximum 12",  "determinate",  "tie",                  "progress 0"};
  // Guards the slice of eight events below.
  ASSERT_GE(events.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 8), head);
  // The count agrees with five entries in the root that are not folders (three files, the FIFO and
  // the broken link) plus seven below a. It leaves out linkdir_top, whose files the workers do
  // examine, so the maximum and the ticks are different sums.
  EXPECT_EQ(job->number_of_files(), 12);
  // One tick for the one top-level file not passed over, one per file that
  // a worker examined.
  EXPECT_EQ(view->ticks.load(), 1 + 14);
}

TEST_F(SearchJobTest, UnreadableFoldersArePassedOver) {
  // Root may read a folder whatever its mode, so the closed folders below would be listed and the
  // expectations would not hold.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not keep root out";
  touch("a/keep.exe");
  // One folder is closed below a worker's folder and one, c, is itself a worker's folder. The two
  // cases meet the missing rights at different depths of the walk.
  touch("a/closed/hidden.exe");
  touch("c/hidden.exe");
  ::chmod(at("a/closed").c_str(), 0);
  ::chmod(at("c").c_str(), 0);
  auto view = std::make_shared<JobViewRecorder>();
  ::testing::internal::CaptureStdout();
  auto job = run(request({""}), view);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(view->found_paths(), std::vector<std::string>{at("a/keep.exe")});
  // Both a and c count as finished: a worker that can't list even its own folder ends in the
  // normal way and is not missing from the total.
  EXPECT_EQ(job->count_of_worker_finished_work(), 2);
}

TEST_F(SearchJobTest, UnreadableRootEndsWithTheCleanUpAndAnErrorBox) {
  auto view = std::make_shared<JobViewRecorder>();
  auto r = request({"x"});
  // This path is never created, so listing the root itself fails, unlike the closed folders of the
  // test before, which are merely skipped.
  r.target_search_path = at("gone");
  ::testing::internal::CaptureStdout();
  run(r, view);
  ::testing::internal::GetCapturedStdout();
  const auto events = view->events();
  ASSERT_GE(events.size(), 2u);
  // The error is the very last event, with the marquee's restart just before it: the view is back
  // in its idle state by the time the box is asked for.
  EXPECT_EQ(events[events.size() - 2], "marquee start");
  EXPECT_EQ(events.back(), "error 錯誤: 無法讀取搜索路徑:\n" + at("gone"));
  EXPECT_NE(std::find(events.begin(), events.end(), "running off"), events.end());
}

TEST_F(SearchJobTest, RootWithFilesOnlyStartsNoWorker) {
  touch("setup.exe");
  touch("other.exe");
  auto view = std::make_shared<JobViewRecorder>();
  ::testing::internal::CaptureStdout();
  auto job = run(request({"setup"}), view);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[FSearch]開啟子線程數:  0\n"), std::string::npos);
  EXPECT_EQ(view->found_paths(), std::vector<std::string>{at("setup.exe")});
  // Both files were examined although only one matched. Files directly in the root are handled by
  // the job itself, without a worker.
  EXPECT_EQ(job->test_count(), 2);
}

// The job's wait polls once an hour here: only the stop can end it in time.
TEST_F(SearchJobTest, StopEndsTheJobWithoutWaitingOutItsPollWithTheStopLines) {
  // Eight folders of 50 files, 400 in all, each of which would match the filter "f". With such a
  // tree an ignored stop would show up as found paths.
  for (int d = 0; d < 8; ++d)
    for (int f = 0; f < 50; ++f) touch("d" + std::to_string(d) + "/f" + std::to_string(f) + ".exe");
  auto view = std::make_shared<JobViewRecorder>();
  auto job = std::make_shared<FSearch>(request({"f"}), view, FSearch::Settings{.poll = std::chrono::hours(1)});
  ::testing::internal::CaptureStdout();
  // The stop is requested before the start, so the outcome doesn't depend on how far the workers
  // get before it arrives.
  job->request_stop();
  job->start();
  ASSERT_TRUE(job->wait_ended(folio::testing::wait_limit()));
  ASSERT_TRUE(job->wait_settled(folio::testing::wait_limit()));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Searched as one string, so the two lines must stand directly after each other, with no
  // worker's line between them.
  const auto stopping = out.find("[info]正在中止搜索工作...\n[info]搜索工作已終止!\n");
  EXPECT_NE(stopping, std::string::npos) << out;
  // The search begins at the stop lines, which checks that the clean-up is announced after them.
  EXPECT_NE(out.find("[info]清理中...", stopping), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n') > 0, true);
  // Each of the eight top-level folders still gets its worker, which reports that it was stopped;
  // none of them counts as finished below.
  EXPECT_EQ(testing::worker_lines(out, "ChildSearchWorker", "stopped.").size(), 8u);
  const auto events = view->events();
  // A stopped job hands over neither a found list nor a timing box, but it still runs the clean-up
  // that restarts the marquee.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("found") || e.starts_with("info"); }), 0);
  EXPECT_EQ(events.back(), "marquee start");
  EXPECT_EQ(job->count_of_worker_finished_work(), 0);
}

// With the paths written, every examined file has its line, once: each
// folder's lines in the order the folder lists its files, after its worker's
// first line and before its last, and before the lines of its subfolders,
// however many threads the folders are walked on.
TEST_F(SearchJobTest, WrittenPathsComeOnceEachInTheOrderOfTheirWorkersWalk) {
  // The tree holds 174 files: 2 in the root, 30 directly in a, 6 x 12 and 6 x 5 in its subfolders,
  // and 40 in b. The folder c stays empty, for a worker that has no paths to print.
  touch("top.exe");
  touch("top.txt");
  for (int f = 0; f < 30; ++f) touch("a/f" + std::to_string(f) + ".exe");
  for (int s = 0; s < 6; ++s) {
    for (int f = 0; f < 12; ++f) touch("a/s" + std::to_string(s) + "/g" + std::to_string(f) + ".txt");
    for (int f = 0; f < 5; ++f) touch("a/s" + std::to_string(s) + "/deep/h" + std::to_string(f));
  }
  for (int f = 0; f < 40; ++f) touch("b/f" + std::to_string(f) + ".exe");
  fs::create_directories(root_ / "c");
  auto r = request({"f"});
  r.print_file_path_info = true;
  auto view = std::make_shared<JobViewRecorder>();
  FSearch::Settings s;
  s.threads = 3;
  ::testing::internal::CaptureStdout();
  auto job = run(r, view, s);
  const std::string out = ::testing::internal::GetCapturedStdout();

  std::vector<std::string> lines;
  // Splits the output at each newline. The loop's variable hides the fixture's at() only inside
  // this loop.
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  std::map<std::string, std::size_t> place;  // line -> its index, for lines that come once
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // emplace() refuses a key that is already there, so a line printed twice is reported at its
    // second place. The whole output is covered, not just the paths.
    EXPECT_TRUE(place.emplace(lines[i], i).second) << "twice: " << lines[i];
  }
  // Looks up a line's index. A missing line fails the test but yields 0, so the remaining checks
  // can run without reading past the map's end.
  const auto where = [&](const std::string& line) {
    const auto it = place.find(line);
    EXPECT_NE(it, place.end()) << "missing: " << line;
    return it == place.end() ? std::size_t{0} : it->second;
  };
  // Each worker's first and last line.
  std::map<std::string, std::pair<std::size_t, std::size_t>> span;
  // Everything before this text identifies the worker. The same beginning followed by " finished
  // work!" is that worker's last line, which is how the loop below pairs the two.
  const std::string started = " started. Walk in directory ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!testing::parse_worker_line(lines[i], "ChildSearchWorker").ok) continue;
    const std::size_t cut = lines[i].find(started);
    if (cut == std::string::npos) continue;
    span[lines[i].substr(cut + started.size())] = {i, where(lines[i].substr(0, cut) + " finished work!")};
  }
  EXPECT_EQ(span.size(), 3u);
  long paths = 0;
  // Walks a worker's folders as the job does, checking each folder's lines.
  const std::function<void(const std::string&, const std::string&, std::size_t)> check =
      [&](const std::string& worker, const std::string& folder, std::size_t after) {
        std::vector<jobs::FolderEntry> entries;
        // Returns from this call of the lambda only; the test goes on with the next folder.
        ASSERT_TRUE(jobs::list_folder(folder, entries));
        std::size_t last = after;
        for (const auto& e : entries) {
          if (!e.is_walk_file()) continue;
          const std::size_t i = where(jobs::join_path(folder, e.name));
          ++paths;
          EXPECT_GT(i, last) << folder << "/" << e.name;
          EXPECT_LT(i, span[worker].second) << folder << "/" << e.name;
          // Moves the bound on, so the following file must be printed later than this one, in
          // listing order.
          last = i;
        }
        for (const auto& e : entries)
          if (e.is_folder()) check(worker, jobs::join_path(folder, e.name), last);
      };
  for (const std::string worker : {"a", "b", "c"}) check(at(worker), at(worker), span[at(worker)].first);
  where(at("top.exe"));
  where(at("top.txt"));
  // The lambda counted the files below a, b and c; the two in the root are added here. That gives
  // 172 + 2 = 174.
  EXPECT_EQ(paths + 2, job->test_count());
  // Nothing else may be printed: one line per examined file, a first and a last line for each of
  // three workers, and eight lines of the job as a whole. Here that is 174 + 6 + 8 = 188.
  EXPECT_EQ(static_cast<long>(lines.size()), job->test_count() + 2 * 3 + 8);
}

// The found list holds the root's files in the order the root lists them,
// and each worker's paths together, in the order of a sequential
// depth-first walk of its folder: a folder's files in listing order, then
// the whole tree of each subfolder in turn, sibling folders in the order
// their folder lists them, however many threads the folders are walked on.
TEST_F(SearchJobTest, FoundPathsFollowEachWorkersDepthFirstWalk) {
  // Three files that match the filter "top" and one that doesn't, to check the root's own files
  // apart from the workers' trees.
  for (const std::string top : {"top1.exe", "top2.exe", "top3.exe", "skip.txt"}) touch(top);
  for (const std::string worker : {"a", "b"}) {
    touch(worker + "/setup.exe");
    for (const std::string sibling : {"s1", "s2", "s3", "s4"}) {
      touch(worker + "/" + sibling + "/setup.exe");
      touch(worker + "/" + sibling + "/notes.txt");
      // Each worker's tree holds 17 matches: 1 in its own folder, 4 in the siblings and 4 x 3 one
      // level further down. The notes.txt files must not appear.
      for (const std::string below : {"t1", "t2", "t3"}) touch(worker + "/" + sibling + "/" + below + "/setup.exe");
    }
  }
  auto view = std::make_shared<JobViewRecorder>();
  FSearch::Settings s;
  s.threads = 4;
  ::testing::internal::CaptureStdout();
  run(request({"setup", "top"}), view, s);
  ::testing::internal::GetCapturedStdout();
  const std::vector<std::string> found = view->found_paths();

  // The order that the job promises, from the folders' own listings.
  std::vector<std::string> top_files;
  std::vector<std::vector<std::string>> workers;
  // Builds the expected list by plain recursion on one thread. Testing for ".exe" is enough here,
  // since every such file in the tree also matches one of the two filters.
  const std::function<void(const std::string&, std::vector<std::string>&)> walk = [&](const std::string& folder,
                                                                                       std::vector<std::string>& out) {
    std::vector<jobs::FolderEntry> entries;
    ASSERT_TRUE(jobs::list_folder(folder, entries));
    for (const auto& e : entries)
      if (e.is_walk_file() && e.name.ends_with(".exe")) out.push_back(jobs::join_path(folder, e.name));
    for (const auto& e : entries)
      if (e.is_folder()) walk(jobs::join_path(folder, e.name), out);
  };
  std::vector<jobs::FolderEntry> root_entries;
  ASSERT_TRUE(jobs::list_folder(root_.string(), root_entries));
  for (const auto& e : root_entries) {
    const std::string path = jobs::join_path(root_.string(), e.name);
    // The new empty list is filled in place. The reference stays valid because the walk never adds
    // to the outer vector.
    if (e.is_folder()) walk(path, workers.emplace_back());
    else if (e.name.ends_with(".exe")) top_files.push_back(path);
  }
  ASSERT_EQ(workers.size(), 2u);
  ASSERT_EQ(workers[0].size(), 17u);
  std::size_t expected_size = top_files.size();
  for (const auto& paths : workers) expected_size += paths.size();
  EXPECT_EQ(found.size(), expected_size);

  std::vector<std::string> found_top_files;
  // Picks the root's files out of the result while keeping their order. Only their order among
  // themselves is checked, not where they stand relative to the workers' paths.
  for (const auto& path : found)
    if (std::find(top_files.begin(), top_files.end(), path) != top_files.end()) found_top_files.push_back(path);
  EXPECT_EQ(found_top_files, top_files);
  // Each worker's paths must form one unbroken run that starts at its first path. Which worker's
  // run comes first is left open.
  for (const auto& paths : workers) {
    const auto first = std::find(found.begin(), found.end(), paths.front());
    ASSERT_NE(first, found.end()) << paths.front();
    // Makes sure that the run fits before the end of the list, as the slice below would otherwise
    // read past it.
    ASSERT_GE(found.end() - first, static_cast<std::ptrdiff_t>(paths.size()));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(paths.size())), paths);
  }
}

TEST_F(SearchJobTest, ManyTopFoldersRunOnABoundedNumberOfThreads) {
  // Each of the 300 folders becomes a worker of its own, far more than the two threads allowed
  // below.
  for (int d = 0; d < 300; ++d) touch("d" + std::to_string(d) + "/x.exe");
  auto view = std::make_shared<JobViewRecorder>();
  ::testing::internal::CaptureStdout();
  FSearch::Settings s;
  s.threads = 2;
  auto job = run(request({"x"}), view, s);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(view->found_paths().size(), 300u);
  EXPECT_EQ(job->count_of_worker_finished_work(), 300);
  std::set<std::string> threads, names;
  // A worker's line carries both a thread name and a thread identifier. The names tell the logical
  // workers apart, the identifiers the real threads that ran them.
  for (const auto& w : testing::worker_lines(out, "ChildSearchWorker", "started.")) {
    names.insert(w.thread);
    threads.insert(w.ident);
  }
  EXPECT_EQ(names.size(), 300u);  // one logical worker each
  EXPECT_LE(threads.size(), 2u);
}

}  // namespace
}  // namespace folio::search
