#include "background/core/schedule_runner.h"

#include <gtest/gtest.h>

#include <time.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "background/core/fired_schedules_seam.h"
#include "support/config_files.h"
#include "support/temp_dir.h"

namespace folio::background {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Seconds since the epoch of a UTC date; the virtual clock reads in UTC.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Virtual time: the sleep and every opening move the clock on, nothing waits.
struct VirtualWorld {
  std::int64_t ms = 0;  // milliseconds since the epoch
  std::chrono::milliseconds opening_takes{0};
  std::vector<std::string> opened;
  std::vector<std::string> log;
  std::vector<std::string> fail_for;  // books whose opening throws
  int passes_slept = 0;

  void set(std::int64_t seconds, int extra_ms = 0) { ms = seconds * 1000 + extra_ms; }

  ScheduleEnvironment environment() {
    ScheduleEnvironment env;
    env.read_clock = [this] {
      const time_t t = static_cast<time_t>(ms / 1000);
      struct tm f {};
      gmtime_r(&t, &f);
      return ClockReading{f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec,
                          f.tm_wday == 0 ? 7 : f.tm_wday};
    };
    env.steady_now = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms)); };
    env.sleep = [this](std::chrono::milliseconds d, const platform::Event&) {
      ms += d.count();
      ++passes_slept;
    };
    env.open_book = [this](const std::string& book) {
      ms += opening_takes.count();
      for (const auto& f : fail_for) {
        if (f == book) throw std::runtime_error("boom " + book);
      }
      opened.push_back(book);
    };
    env.log = [this](std::string_view line) { log.emplace_back(line); };
    return env;
  }
};

// Runs the schedules from `start` until the virtual clock reaches `until`.
void run_until(VirtualWorld& world, ScheduleMain& run, std::int64_t until_seconds) {
  platform::Event token;
  run.run([&] { return world.ms >= until_seconds * 1000; }, token);
}

// 2026-12-20 is a Sunday.
const std::int64_t kSunday1404 = utc(2026, 12, 20, 14, 4, 58);

TEST(ScheduleMain, WeeklyOpensOnceInItsMinuteAndAgainAWeekLater) {
  VirtualWorld world;
  world.set(kSunday1404);
  const auto fired = std::make_shared<FiredSchedules>();
  ScheduleMain run(world.environment(), fired);
  run.build({"AutoOpen>[Notes]~[FORMAT-A=Week:7Hour:14Min:5]"});
  run_until(world, run, kSunday1404 + 180);
  EXPECT_EQ(world.opened, std::vector<std::string>{"Notes"});
  EXPECT_EQ(world.log.back(), "執行 Notes (每週排程)");
  // The mark is gone once its 60 seconds are over; the timer queue is empty.
  EXPECT_TRUE(FiredSchedulesSeam::marks(*fired).empty());
  EXPECT_EQ(FiredSchedulesSeam::timer_count(*fired), 0u);

  world.set(kSunday1404 + 7 * 86400 - 5);
  run_until(world, run, kSunday1404 + 7 * 86400 + 180);
  EXPECT_EQ(world.opened, (std::vector<std::string>{"Notes", "Notes"}));
}

TEST(ScheduleMain, WeeklyThatOpensTheWholeWeekOfPasses) {
  // Every second of a whole week, passes one second apart: exactly one opening.
  VirtualWorld world;
  world.set(kSunday1404 - 86400);
  ScheduleMain run(world.environment());
  run.build({"AutoOpen>[Notes]~[FORMAT-A=Week:7Hour:14Min:5]"});
  run_until(world, run, kSunday1404 - 86400 + 7 * 86400);
  EXPECT_EQ(world.opened, std::vector<std::string>{"Notes"});
}

TEST(ScheduleMain, EqualKeysOpenOnceDifferentBooksEachInListOrder) {
  VirtualWorld world;
  world.set(kSunday1404);
  ScheduleMain run(world.environment());
  run.build({"AutoOpen>[B]~[FORMAT-A=Week:7Hour:14Min:5]", "AutoOpen>[A]~[FORMAT-A=Min:5Hour:14Week:7]",
             "AutoOpen>[B]~[FORMAT-A=Hour:14Min:05Week:07]", "AutoOpen>[A]~[FORMAT-A=Week:7Hour:14Min:5] x"});
  run_until(world, run, kSunday1404 + 120);
  EXPECT_EQ(world.opened, (std::vector<std::string>{"B", "A"}));
}

TEST(ScheduleMain, OutOfRangeWeeklyValuesNeverFire) {
  VirtualWorld world;
  world.set(utc(2026, 12, 14, 0, 0, 0));  // a Monday
  ScheduleMain run(world.environment());
  run.build({"AutoOpen>[noweek]~[FORMAT-A=Hour:7]", "AutoOpen>[w8]~[FORMAT-A=Week:8Hour:7Min:0]",
             "AutoOpen>[h24]~[FORMAT-A=Week:1Hour:24Min:0]", "AutoOpen>[m60]~[FORMAT-A=Week:1Hour:7Min:60]",
             // 2^64 + 1 must not wrap round to a week day.
             "AutoOpen>[huge]~[FORMAT-A=Week:18446744073709551617Hour:7Min:0]",
             "AutoOpen>[ok]~[FORMAT-A=Week:1Hour:7Min:0]"});
  run_until(world, run, utc(2026, 12, 14, 8, 0, 0));
  EXPECT_EQ(world.opened, std::vector<std::string>{"ok"});
}

struct OneTimeStart {
  const char* what;
  std::int64_t start_seconds;
  int start_ms;
  std::chrono::milliseconds opening_takes;
};

TEST(ScheduleMain, TwoOneTimeSchedulesOfOneMinuteBothOpenOnce) {
  const std::int64_t due = utc(2026, 12, 18, 8, 5, 0);
  const std::vector<OneTimeStart> starts = {
      {"a pass on second 0", due - 3, 0, 0ms},
      {"first pass of the minute on second 37", due + 37, 0, 0ms},
      {"passes drift past second 0", due - 2, 600, 0ms},
      {"openings that take long", due - 1, 999, 1500ms},
  };
  for (const OneTimeStart& s : starts) {
    SCOPED_TRACE(s.what);
    VirtualWorld world;
    world.set(s.start_seconds, s.start_ms);
    world.opening_takes = s.opening_takes;
    ScheduleMain run(world.environment());
    run.build({"AutoOpen>[First]~[FORMAT-B=2026-12-18 08:05]", "AutoOpen>[Second]~[FORMAT-B=2026-12-18 8:5]",
               "AutoOpen>[Weekly]~[FORMAT-A=Week:5Hour:8Min:5]"});
    run_until(world, run, due + 240);
    // The weekly task after the fired one-time tasks is examined in the same pass.
    EXPECT_EQ(world.opened, (std::vector<std::string>{"First", "Second", "Weekly"}));
    EXPECT_EQ(run.tasks().size(), 1u);
  }
}

TEST(ScheduleMain, PassedOneTimeMinuteNeverOpens) {
  VirtualWorld world;
  world.set(utc(2026, 12, 18, 8, 6, 0));
  ScheduleMain run(world.environment());
  run.build({"AutoOpen>[Late]~[FORMAT-B=2026-12-18 08:05]"});
  run_until(world, run, utc(2026, 12, 18, 9, 0, 0));
  EXPECT_TRUE(world.opened.empty());
}

TEST(ScheduleMain, UnreadableOneTimeLineIsSkippedWithAWarningAndTheOthersRun) {
  VirtualWorld world;
  const std::int64_t due = utc(2026, 12, 18, 8, 5, 0);
  world.set(due - 2);
  ScheduleMain run(world.environment());
  run.build({"AutoOpen>[Bad]~[FORMAT-B=2025-02-29 10:00]", "not a schedule", "AutoOpen>[Good]~[FORMAT-B=2026-12-18 08:05]",
             "AutoOpen>[Weekly]~[FORMAT-A=Week:5Hour:8Min:5]"});
  ASSERT_EQ(world.log.size(), 2u);
  EXPECT_EQ(world.log[0],
            "警告: 排程的指定時間無法讀取，已略過此排程: AutoOpen>[Bad]~[FORMAT-B=2025-02-29 10:00] (day is out of range "
            "for month)");
  EXPECT_EQ(world.log[1], "\n[排程] 參數解析完畢。 開始監控排程...");
  run_until(world, run, due + 60);
  EXPECT_EQ(world.opened, (std::vector<std::string>{"Good", "Weekly"}));
}

TEST(ScheduleMain, AFailingOpeningEndsOnlyItsOwnTurnAndIsTriedAgainInTheMinute) {
  VirtualWorld world;
  const std::int64_t due = utc(2026, 12, 18, 8, 5, 0);
  world.set(due);
  world.fail_for = {"Broken"};
  ScheduleMain run(world.environment());
  run.build({"AutoOpen>[Broken]~[FORMAT-A=Week:5Hour:8Min:5]", "AutoOpen>[Fine]~[FORMAT-A=Week:5Hour:8Min:5]",
             "AutoOpen>[Once]~[FORMAT-B=2026-12-18 08:05]"});
  run.pass();
  EXPECT_EQ(world.opened, (std::vector<std::string>{"Fine", "Once"}));
  EXPECT_EQ(world.log[1], "執行 Broken (每週排程)");
  EXPECT_EQ(world.log[2], "警告: 排程未知原因重置boom Broken");
  // Not marked: the next pass of the minute tries it again, and only it.
  world.fail_for.clear();
  world.ms += 1000;
  run.pass();
  EXPECT_EQ(world.opened, (std::vector<std::string>{"Fine", "Once", "Broken"}));
  world.ms += 1000;
  run.pass();
  EXPECT_EQ(world.opened.size(), 3u);
}

// The schedules restarted within the minute in which they opened their books
// (the schedule editor closed, the tray's or the settings window's restart):
// a new run with the process's marks opens none of them again.
TEST(ScheduleMain, ARestartWithinTheMinuteOpensNoBookTwice) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::int64_t first_run_from, restart_at;
    std::vector<std::string> opened;
  };
  const std::int64_t due = utc(2026, 12, 20, 14, 7, 0);  // a Sunday
  const Case cases[] = {
      {"a one-time schedule, restarted 10 s after it opened", {"AutoOpen>[BookB]~[FORMAT-B=2026-12-20 14:07]"}, due - 3,
       due + 10, {"BookB"}},
      {"a weekly schedule, restarted in its last seconds", {"AutoOpen>[Weekly]~[FORMAT-A=Week:7Hour:14Min:7]"}, due - 3,
       due + 57, {"Weekly"}},
      {"two equal one-time lines open the book twice, once each",
       {"AutoOpen>[Twice]~[FORMAT-B=2026-12-20 14:07]", "AutoOpen>[Twice]~[FORMAT-B=2026-12-20 14:07]"}, due - 3,
       due + 5, {"Twice", "Twice"}},
      {"a one-time and a weekly schedule of one book and minute each open once",
       {"AutoOpen>[Both]~[FORMAT-B=2026-12-20 14:07]", "AutoOpen>[Both]~[FORMAT-A=Week:7Hour:14Min:7]"}, due - 3,
       due + 30, {"Both", "Both"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualWorld world;
    world.set(c.first_run_from);
    const auto fired = std::make_shared<FiredSchedules>();
    ScheduleMain first(world.environment(), fired);
    first.build(c.texts);
    run_until(world, first, c.restart_at);
    EXPECT_EQ(world.opened, c.opened);
    // The restart's second, then a new run on the same marks, twice over.
    for (int restart = 0; restart < 2; ++restart) {
      world.ms += 1000;
      ScheduleMain next(world.environment(), fired);
      next.build(c.texts);
      run_until(world, next, world.ms / 1000 + 20);
    }
    EXPECT_EQ(world.opened, c.opened);
  }
}

// The program killed and started again, or restarted as root, within the
// minute in which a one-time schedule opened its book: the new process has
// marks of its own, and finds the old one's in the file they share.
class ProgramRestarts : public ::testing::Test {
 protected:
  // A new process's run: fresh marks in memory, the file kept beside the lock.
  std::unique_ptr<ScheduleMain> process(const std::vector<std::string>& texts, FiredMarksFiles files = {}) {
    if (files.own.empty()) files.own = file_;
    auto run = std::make_unique<ScheduleMain>(world_.environment(), std::make_shared<FiredSchedules>(files));
    run->build(texts);
    return run;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> found;
    for (const std::string& line : world_.log) {
      if (line.starts_with("警告")) found.push_back(line);
    }
    return found;
  }

  testing::TempDir dir_{"folio-fired"};
  const fs::path file_ = dir_.path() / "folioware-0123.fired";
  VirtualWorld world_;
  const std::int64_t due_ = utc(2026, 12, 20, 14, 7, 0);
};

TEST_F(ProgramRestarts, ARestartWithinTheMinuteOpensTheOneTimeBookOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::int64_t restart_at;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"killed 5 s after it opened", {"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]"}, due_ + 5, {"B"}},
      {"restarted in the minute's last seconds", {"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]"}, due_ + 57, {"B"}},
      {"two equal lines open the book twice, once each",
       {"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]", "AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]"}, due_ + 5, {"B", "B"}},
      {"names with blanks and of no letters",
       {"AutoOpen>[讀書 筆記 ]~[FORMAT-B=2026-12-20 14:07]", "AutoOpen>[]~[FORMAT-B=2026-12-20 14:07]",
        "AutoOpen>[1 2 3 4]~[FORMAT-B=2026-12-20 14:07]"},
       due_ + 5, {"讀書 筆記 ", "", "1 2 3 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file_);
    world_ = VirtualWorld{};
    world_.set(due_ - 3);
    auto first = process(c.texts);
    run_until(world_, *first, c.restart_at);
    EXPECT_EQ(world_.opened, c.opened);
    // Two more processes, one after the other, in the same minute.
    for (int restart = 0; restart < 2; ++restart) {
      world_.ms += 1000;
      auto next = process(c.texts);
      next->pass();
      EXPECT_TRUE(next->tasks().empty());  // done, though not opened again
    }
    EXPECT_EQ(world_.opened, c.opened);
    EXPECT_TRUE(warnings().empty()) << warnings().front();
  }
}

TEST_F(ProgramRestarts, OnlyTheMarksOfTheCurrentMinuteCount) {
  world_.set(due_);
  auto first = process({"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]"});
  first->pass();
  // The next minute: a schedule of the same book and place opens, and the
  // file then holds that minute's mark alone.
  world_.set(due_ + 60);
  auto next_minute = process({"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:08]"});
  next_minute->pass();
  EXPECT_EQ(world_.opened, (std::vector<std::string>{"B", "B"}));
  EXPECT_EQ(testing::read_bytes(file_), "folioware one-time schedules opened\n20261220 14 8 0 B\n");
  // The same minute on another day is another minute.
  world_.set(due_ + 60 + 86400);
  auto next_day = process({"AutoOpen>[B]~[FORMAT-B=2026-12-21 14:08]"});
  next_day->pass();
  EXPECT_EQ(world_.opened, (std::vector<std::string>{"B", "B", "B"}));
}

// A restart in the middle of the minute after a restart made before the
// book's minute: the mark comes from the process that opened it, and a
// schedule of another book of that minute still opens.
TEST_F(ProgramRestarts, MarksOfOtherSchedulesOfTheMinuteDoNotHoldAScheduleBack) {
  world_.set(due_ + 1);
  auto first = process({"AutoOpen>[A]~[FORMAT-B=2026-12-20 14:07]"});
  first->pass();
  world_.set(due_ + 20);
  // After the restart config.ini holds one more line of that minute.
  auto next = process({"AutoOpen>[A]~[FORMAT-B=2026-12-20 14:07]", "AutoOpen>[C]~[FORMAT-B=2026-12-20 14:07]"});
  next->pass();
  EXPECT_EQ(world_.opened, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(testing::read_bytes(file_),
            "folioware one-time schedules opened\n20261220 14 7 0 A\n20261220 14 7 0 C\n");
}

// A failed opening gives its mark back, in the file too: the next process of
// the minute tries it again.
TEST_F(ProgramRestarts, AFailedOpeningLeavesNoMarkBehind) {
  world_.set(due_);
  world_.fail_for = {"B"};
  auto first = process({"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]"});
  first->pass();
  EXPECT_TRUE(world_.opened.empty());
  world_.fail_for.clear();
  world_.ms += 2000;
  auto next = process({"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]"});
  next->pass();
  EXPECT_EQ(world_.opened, std::vector<std::string>{"B"});
}

// Started as root by another user, the program reads that user's marks too,
// and keeps its own in its own file.
TEST_F(ProgramRestarts, TheMarksOfTheUserWhoRestartedItAsRootAreReadToo) {
  const fs::path users = dir_.path() / "user.fired";
  world_.set(due_);
  auto as_user = process({"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]"}, {.own = users});
  as_user->pass();
  world_.ms += 15000;
  auto as_root = process({"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]", "AutoOpen>[D]~[FORMAT-B=2026-12-20 14:07]"},
                         {.own = file_, .read_only = {users, dir_.path() / "nobody.fired"}});
  as_root->pass();
  EXPECT_EQ(world_.opened, (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(testing::read_bytes(users), "folioware one-time schedules opened\n20261220 14 7 0 B\n");
  EXPECT_EQ(testing::read_bytes(file_),
            "folioware one-time schedules opened\n20261220 14 7 0 B\n20261220 14 7 0 D\n");
  EXPECT_TRUE(warnings().empty());
}

// A file that cannot be read, or holds something else, never keeps a due
// book from opening: it is logged, and the book opens.
TEST_F(ProgramRestarts, AFileThatCannotBeReadIsLoggedAndTheBookOpens) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string warning;
  };
  const std::string path = file_.string();
  const Case cases[] = {
      {"garbled", [](const fs::path& f) { testing::write_bytes(f, "\x01\x02 not ours\n"); },
       "警告: 指定時間排程的執行記錄已損毀，已略過: " + path},
      {"cut short", [](const fs::path& f) { testing::write_bytes(f, "folioware one-time schedules opened\n20261220 14 7 0 B"); },
       "警告: 指定時間排程的執行記錄已損毀，已略過: " + path},
      {"a number that is none",
       [](const fs::path& f) { testing::write_bytes(f, "folioware one-time schedules opened\n20261220 14 x7 0 B\n"); },
       "警告: 指定時間排程的執行記錄已損毀，已略過: " + path},
      {"a folder in its place", [](const fs::path& f) { fs::create_directory(f); },
       "警告: 無法讀取指定時間排程的執行記錄: " + path + " (Is a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file_);
    c.make(file_);
    world_ = VirtualWorld{};
    world_.set(due_ + 4);
    auto run = process({"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]"});
    run->pass();
    EXPECT_EQ(world_.opened, std::vector<std::string>{"B"});
    ASSERT_FALSE(warnings().empty());
    EXPECT_EQ(warnings().front(), c.warning);
  }
}

TEST_F(ProgramRestarts, AFileThatCannotBeWrittenIsLoggedAndTheBookOpensOnce) {
  const fs::path nowhere = dir_.path() / "missing-folder" / "folioware-0123.fired";
  world_.set(due_);
  auto run = process({"AutoOpen>[B]~[FORMAT-B=2026-12-20 14:07]"}, {.own = nowhere});
  run_until(world_, *run, due_ + 30);
  EXPECT_EQ(world_.opened, std::vector<std::string>{"B"});
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_TRUE(warnings()[0].starts_with("警告: 無法寫入指定時間排程的執行記錄: " + nowhere.string() + " ("))
      << warnings()[0];
}

TEST(FiredMarksText, WritesOneTimeMarksAndReadsBackOnlyWhatItWrote) {
  const std::set<TaskKey> marks = {{"B", 'B', 20261220, 14, 7, 0},
                                   {"B", 'B', 20261220, 14, 7, 1},
                                   {" 名 字 ", 'B', 20261220, 14, 7, 0},
                                   {"", 'B', 20261220, 14, 7, 0}};
  std::set<TaskKey> with_others = marks;
  with_others.insert({"W", 'A', 2026, 7, 14, 7});        // weekly: kept in memory only
  with_others.insert({"line\nbreak", 'B', 20261220, 14, 7, 0});  // no schedule line holds one
  const std::string text = fired_marks_text(with_others);
  EXPECT_EQ(read_fired_marks_text(text), marks) << text;
  EXPECT_EQ(read_fired_marks_text("folioware one-time schedules opened\n"), std::set<TaskKey>{});
  for (const std::string garbled : {"", "folioware one-time schedules opened", "folioware\n20261220 14 7 0 B\n",
                                    "folioware one-time schedules opened\n20261220 14 7 0\n",
                                    "folioware one-time schedules opened\n20261220 14 -7 0 B\n",
                                    "folioware one-time schedules opened\n20261220 14 7 0 B\r\n",
                                    "folioware one-time schedules opened\n99999999999 14 7 0 B\n"}) {
    EXPECT_EQ(read_fired_marks_text(garbled), std::nullopt) << garbled;
  }
}

TEST(ScheduleMain, MarksOfARestartEndWithTheirMinuteSoTheWeeklyOpensAgainAWeekLater) {
  VirtualWorld world;
  world.set(kSunday1404);
  const auto fired = std::make_shared<FiredSchedules>();
  const std::vector<std::string> texts = {"AutoOpen>[Notes]~[FORMAT-A=Week:7Hour:14Min:5]"};
  ScheduleMain first(world.environment(), fired);
  first.build(texts);
  run_until(world, first, kSunday1404 + 30);
  ScheduleMain second(world.environment(), fired);
  second.build(texts);
  run_until(world, second, kSunday1404 + 180);
  EXPECT_TRUE(FiredSchedulesSeam::marks(*fired).empty());
  EXPECT_EQ(FiredSchedulesSeam::timer_count(*fired), 0u);
  world.set(kSunday1404 + 7 * 86400 - 5);
  run_until(world, second, kSunday1404 + 7 * 86400 + 180);
  EXPECT_EQ(world.opened, (std::vector<std::string>{"Notes", "Notes"}));
}

// The old run is still opening when the new run passes the same minute: the
// mark was taken before the opening, so the new run leaves it; an opening that
// fails gives its mark back and the new run tries it on its next pass.
TEST(ScheduleMain, AnOpeningStillUnderWayHoldsItsMarkAndAFailedOneGivesItBack) {
  VirtualWorld world;
  const std::int64_t due = utc(2026, 12, 18, 8, 5, 0);  // a Friday
  const std::vector<std::string> texts = {"AutoOpen>[Slow]~[FORMAT-A=Week:5Hour:8Min:5]",
                                          "AutoOpen>[Once]~[FORMAT-B=2026-12-18 08:05]"};
  for (const bool old_opening_fails : {false, true}) {
    SCOPED_TRACE(old_opening_fails ? "the old opening fails" : "the old opening works");
    world = VirtualWorld{};
    world.set(due);
    const auto fired = std::make_shared<FiredSchedules>();
    ScheduleMain next(world.environment(), fired);
    next.build(texts);
    ScheduleEnvironment old_env = world.environment();
    old_env.open_book = [&](const std::string& book) {
      // While the old run opens "Slow", the restarted run makes two passes.
      next.pass();
      world.ms += 1000;
      next.pass();
      if (old_opening_fails) throw std::runtime_error("box closed");
      world.opened.push_back("old:" + book);
    };
    ScheduleMain old(old_env, fired);
    old.build(texts);
    old.pass();
    world.ms += 1000;
    next.pass();
    if (old_opening_fails) {
      EXPECT_EQ(world.opened, (std::vector<std::string>{"Once", "Slow"}));
    } else {
      EXPECT_EQ(world.opened, (std::vector<std::string>{"Once", "old:Slow"}));
    }
  }
}

TEST(ScheduleMain, StopIsTestedBeforeEveryPassAndTheSleepIsOneSecond) {
  VirtualWorld world;
  world.set(kSunday1404);
  ScheduleMain run(world.environment());
  run.build({});
  int tests = 0;
  platform::Event token;
  run.run([&] { return ++tests > 5; }, token);
  EXPECT_EQ(world.passes_slept, 5);
  EXPECT_EQ(world.ms, (kSunday1404 + 5) * 1000);
}

TEST(TimerQueue, FiresDueTimersInStartOrder) {
  TimerQueue q;
  const auto t0 = std::chrono::steady_clock::time_point(1000s);
  q.start(t0 + 60s, {"a", 'A', 2026, 7, 14, 5});
  q.start(t0 + 61s, {"b", 'A', 2026, 7, 14, 5});
  std::vector<std::string> fired;
  auto fire = [&](const TaskKey& k) { fired.push_back(std::get<0>(k)); };
  q.expire(t0 + 59s, fire);
  EXPECT_TRUE(fired.empty());
  q.expire(t0 + 60s, fire);
  EXPECT_EQ(fired, std::vector<std::string>{"a"});
  q.expire(t0 + 120s, fire);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(q.size(), 0u);
}

}  // namespace
}  // namespace folio::background
