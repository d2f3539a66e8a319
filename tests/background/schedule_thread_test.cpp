/*
 * Tests that restarting the schedule thread replaces the running loop without losing or repeating
 * an opening. The fixture's create() makes real threads whose environment has a fixed clock and
 * short sleeps, and whose openings are recorded as "run index:book". Each test starts one run,
 * calls restart_schedule_thread with the settings from restart(), and compares passes, ends and
 * openings. Runs stop through a flag common to them or through their own stop event, and TearDown
 * waits for the started ones because they use the fixture's members.
 */
#include "background/schedule_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "support/config_files.h"
#include "support/waits.h"

namespace folio::background {
namespace {

using namespace std::chrono_literals;

// The condition is tested before the time limit, so it is tried at least once even with a timeout
// of zero.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = folio::testing::wait_limit()) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Schedule runs in virtual time on real threads: every sleep moves the
// virtual clock a second on and waits a little on the run's own token.
class Restarts : public ::testing::Test {
 protected:
  // The run's thread writes these while the test reads them, hence the atomics. A pass is counted
  // when its sleep begins, so a count above 3 means that the first pass is over.
  struct Run {
    std::atomic<int> passes{0};
    std::atomic<bool> ended{false};
  };

  // A thread whose run opens "Slow" first, then "After", every pass (weekly
  // schedules of every minute would not do: these are marked once a minute).
  std::unique_ptr<ScheduleThread> create() {
    const int index = static_cast<int>(runs_.size());
    runs_.push_back(std::make_unique<Run>());
    Run* run = runs_.back().get();
    return std::make_unique<ScheduleThread>([this, run, index](const platform::Event& own_stop) {
      ScheduleEnvironment env;
      // The clock reads 08:05 on every pass, so both one-time schedules stay due and the marks
      // decide whether a book opens again.
      env.read_clock = [] { return ClockReading{2026, 12, 18, 8, 5, 0, 5}; };
      env.steady_now = [] { return std::chrono::steady_clock::now(); };
      env.sleep = [run](std::chrono::milliseconds, const platform::Event& stop) {
        ++run->passes;
        stop.wait(5ms);
      };
      env.open_book = [this, index](const std::string& book) {
        // Run 0 alone blocks here, and on "Slow" alone, since a promise can be set just once. The
        // lock is taken after the wait; held during it, it would stop the new run from recording
        // its openings.
        if (book == "Slow" && index == 0 && block_first_run_) opening_started_.set_value(), opening_release_.wait();
        std::lock_guard lock(mutex_);
        opened_.emplace_back(std::to_string(index) + ":" + book);
      };
      env.log = [](std::string_view) {};
      ScheduleMain main(env, share_marks_ ? marks_ : std::make_shared<FiredSchedules>());
      main.build({"AutoOpen>[Slow]~[FORMAT-B=2026-12-18 08:05]", "AutoOpen>[After]~[FORMAT-B=2026-12-18 08:05]"});
      // The flag alone would not do: it is clear again after a restart, so a run that was busy in
      // an opening meanwhile would miss it. Its own event stays as the lasting sign to end.
      main.run([&] { return flag_.is_set() || own_stop.is_set(); }, own_stop);
      run->ended = true;
    });
  }

  // Every run ends before the fixture goes.
  void TearDown() override {
    if (thread_ && thread_->started()) thread_->request_stop();
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      // Runs before the last were started and then replaced, so they must end. The last one is
      // waited for only if its thread was started; otherwise its ended would stay false until the
      // timeout.
      if (i + 1 < runs_.size() || (thread_ && thread_->started())) {
        EXPECT_TRUE(eventually([&] { return runs_[i]->ended.load(); }));
      }
    }
  }

  ScheduleRestart restart(bool no_background = false) {
    return {.no_background = no_background,
            .stop_flag = flag_,
            .thread = thread_,
            .create = [this] { return create(); },
            .wait = [](std::chrono::milliseconds) { std::this_thread::sleep_for(20ms); }};
  }

  // Starts a run whose opening of "Slow" waits and restarts the schedules
  // meanwhile; the promise lets that opening end.
  std::promise<void> restart_during_an_opening() {
    // The block and the future it waits on are set before the start, because the new thread reads
    // both without a lock.
    block_first_run_ = true;
    std::promise<void> release;
    opening_release_ = release.get_future().share();
    thread_ = create();
    thread_->start();
    opening_started_.get_future().wait();
    restart_schedule_thread(one_at_a_time_, restart());
    // If a test fails before it sets the promise, destroying the promise also ends the wait, so
    // TearDown does not hang on run 0.
    return release;
  }

  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  // Handed to each restart so that they take turns; thread_ and runs_ have no lock of their own.
  std::mutex one_at_a_time_;
  platform::Event flag_;
  std::unique_ptr<ScheduleThread> thread_;
  std::vector<std::unique_ptr<Run>> runs_;
  bool block_first_run_ = false;
  // The runs share the process's marks, as the program's runs do.
  bool share_marks_ = false;
  std::shared_ptr<FiredSchedules> marks_ = std::make_shared<FiredSchedules>();
  std::promise<void> opening_started_;
  std::shared_future<void> opening_release_;
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

TEST_F(Restarts, ARestartEndsTheOldRunAndStartsOneNewRun) {
  thread_ = create();
  thread_->start();
  ASSERT_TRUE(eventually([&] { return runs_[0]->passes > 3; }));
  restart_schedule_thread(one_at_a_time_, restart());
  EXPECT_FALSE(flag_.is_set());
  ASSERT_TRUE(eventually([&] { return runs_[0]->ended.load(); }));
  ASSERT_EQ(runs_.size(), 2u);
  ASSERT_TRUE(eventually([&] { return runs_[1]->passes > 3; }));
  EXPECT_FALSE(runs_[1]->ended);
  EXPECT_TRUE(thread_->is_alive());
  // Each run has its own marks here, so the new run opens both books again within the same minute.
  EXPECT_EQ(opened(), (std::vector<std::string>{"0:Slow", "0:After", "1:Slow", "1:After"}));
}

TEST_F(Restarts, AnOldRunWaitingForAnOpeningFinishesItsPassThenEndsThoughTheEventWasCleared) {
  std::promise<void> release = restart_during_an_opening();
  EXPECT_FALSE(flag_.is_set());
  ASSERT_EQ(runs_.size(), 2u);
  ASSERT_TRUE(eventually([&] { return runs_[1]->passes > 3; }));
  // Run 0 is still held inside "Slow", while run 1 has already made more than three passes.
  EXPECT_FALSE(runs_[0]->ended);

  release.set_value();
  ASSERT_TRUE(eventually([&] { return runs_[0]->ended.load(); }));
  // The old run finished the pass it was in and started no other.
  EXPECT_EQ(runs_[0]->passes, 1);
  const std::vector<std::string> seen = opened();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "0:After"), 1);
  EXPECT_EQ(runs_.size(), 2u);
  EXPECT_FALSE(runs_[1]->ended);
}

TEST_F(Restarts, RunsSharingTheProcesssMarksOpenEachBookOnceInTheMinute) {
  share_marks_ = true;
  thread_ = create();
  thread_->start();
  ASSERT_TRUE(eventually([&] { return runs_[0]->passes > 3; }));
  restart_schedule_thread(one_at_a_time_, restart());
  ASSERT_EQ(runs_.size(), 2u);
  ASSERT_TRUE(eventually([&] { return runs_[1]->passes > 3; }));
  EXPECT_EQ(opened(), (std::vector<std::string>{"0:Slow", "0:After"}));
}

// A book is marked before its opening ends. Run 1 thus passes over "Slow" while run 0 is still
// held in it, and "1:After" is recorded before "0:Slow".
TEST_F(Restarts, AnOpeningUnderWayWhenTheRunIsRestartedIsNotOpenedAgainByTheNewRun) {
  share_marks_ = true;
  std::promise<void> release = restart_during_an_opening();
  ASSERT_EQ(runs_.size(), 2u);
  ASSERT_TRUE(eventually([&] { return runs_[1]->passes > 3; }));
  release.set_value();
  ASSERT_TRUE(eventually([&] { return runs_[0]->ended.load(); }));
  // The new run took "After", which the old run had not reached; the old run
  // then found it taken.
  EXPECT_EQ(opened(), (std::vector<std::string>{"1:After", "0:Slow"}));
}

TEST_F(Restarts, RestartsFromTwoThreadsNeverOverlap) {
  thread_ = create();
  thread_->start();
  std::atomic<int> inside{0}, most{0};
  auto overlapping = restart();
  // The wait is called from within a restart, so counting here shows how many are under way: two
  // at once would raise most to 2. The 30 ms give the other thread time to get in.
  overlapping.wait = [&](std::chrono::milliseconds) {
    most = std::max(most.load(), ++inside);
    std::this_thread::sleep_for(30ms);
    --inside;
  };
  std::thread a([&] { restart_schedule_thread(one_at_a_time_, overlapping); });
  std::thread b([&] { restart_schedule_thread(one_at_a_time_, overlapping); });
  a.join();
  b.join();
  EXPECT_EQ(most, 1);
  // The first run and one more for each of the two restarts.
  ASSERT_EQ(runs_.size(), 3u);
  ASSERT_TRUE(eventually([&] { return runs_[0]->ended && runs_[1]->ended; }));
  EXPECT_FALSE(runs_[2]->ended);
}

TEST_F(Restarts, WithoutABackgroundTheRestartOnlyLogs) {
  thread_ = create();
  const auto lines = testing::logged_lines([&] { restart_schedule_thread(one_at_a_time_, restart(true)); });
  EXPECT_EQ(lines, std::vector<std::string>{"[info]呼叫reset_schedule_thread重啟後台，但已設定no_background自動忽略操作"});
  EXPECT_EQ(runs_.size(), 1u);
  EXPECT_FALSE(thread_->started());
  EXPECT_FALSE(flag_.is_set());
}

}  // namespace
}  // namespace folio::background
