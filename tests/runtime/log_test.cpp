// The line logger's batches: lines gathered by one thread go out as one unit,
// in the thread's order, also when the thread logs by other ways meanwhile or
// the process flushes the log.
#include "runtime/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace folio {
namespace {

// Takes the log's units while it lives.
class SinkRecorder {
 public:
  // The sink captures this, so the recorder must stay at its address until the destructor puts the
  // former sink back.
  SinkRecorder() {
    former_ = set_log_sink([this](std::string_view text, bool error) {
      // A worker may be logging while the test thread reads the units, so both sides take the
      // lock.
      std::lock_guard lock(mutex_);
      units_.push_back({std::string(text), error});
    });
  }
  ~SinkRecorder() { set_log_sink(std::move(former_)); }

  struct Unit {
    std::string text;
    bool error;
    bool operator==(const Unit&) const = default;
  };
  std::vector<Unit> units() const {
    std::lock_guard lock(mutex_);
    return units_;
  }
  // Joins the texts without regard to unit borders. It must not hold the mutex itself, because
  // units() locks it and std::mutex is not recursive.
  std::string all() const {
    std::string out;
    for (const Unit& u : units()) out += u.text;
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Unit> units_;
  LogSink former_;
};

using Units = std::vector<SinkRecorder::Unit>;

TEST(LogBatch, GathersLinesIntoOneUnitWrittenAtItsEndOrWhenAsked) {
  SinkRecorder sink;
  log_line("alone");
  {
    LogBatch batch;
    log_line("a");
    log_line("b");
    // Only "alone" has reached the sink; "a" and "b" are still gathered.
    EXPECT_EQ(sink.units().size(), 1u);
    // Sends "a" and "b" as the second unit but leaves the batch open, so "c" starts the next one.
    LogBatch::write();
    log_line("c");
    {
      LogBatch inner;  // joins the outer batch
      log_line("d");
    }
    log_line("e");
    // The end of the inner batch wrote nothing: "d" waits with "c" and "e" for the outer one to
    // end.
    EXPECT_EQ(sink.units().size(), 2u);
  }
  {
    // With false the batch gathers nothing, and each line is a unit of its own.
    LogBatch off(false);
    log_line("f");
    log_line("g");
  }
  const Units expected = {{"alone\n", false}, {"a\nb\n", false}, {"c\nd\ne\n", false}, {"f\n", false},
                          {"g\n", false}};
  EXPECT_EQ(sink.units(), expected);
}

TEST(LogBatch, OtherWaysOfLoggingOnTheThreadWriteTheGatheredLinesFirst) {
  SinkRecorder sink;
  {
    LogBatch batch;
    log_line("1");
    {
      // The hold sends "1" out before its own text. Its writes arrive as separate units and get no
      // newline added.
      LogHold held;
      held.write("held ");
      held.write("text\n");
    }
    log_line("2");
    // Error text carries the error flag, so it cannot share a unit with the plain lines around it.
    log_error_text("trace");
    log_line("3");
  }
  const Units expected = {{"1\n", false},     {"held ", false}, {"text\n", false},
                          {"2\n", false},     {"trace\n", true}, {"3\n", false}};
  EXPECT_EQ(sink.units(), expected);
}

TEST(LogBatch, WritesWheneverALotHasGathered) {
  SinkRecorder sink;
  const std::string line(1000, 'x');
  {
    LogBatch batch;
    // 200 lines of 1001 bytes make 200,200 bytes, far more than one unit may carry.
    for (int i = 0; i < 200; ++i) log_line(line);
  }
  const Units units = sink.units();
  ASSERT_GE(units.size(), 3u);
  std::size_t total = 0;
  for (const auto& u : units) {
    // A unit may pass 65,536 bytes by at most one line, which gives 66,537 here.
    EXPECT_LE(u.text.size(), 64u * 1024u + line.size() + 1);
    total += u.text.size();
  }
  // The sum shows that no bytes were lost or doubled where the text was cut into units.
  EXPECT_EQ(total, 200 * (line.size() + 1));
}

TEST(LogBatch, AFlushOfTheLogWritesWhatOtherThreadsGathered) {
  SinkRecorder sink;
  std::atomic<bool> gathered{false}, flushed{false};
  std::thread worker([&] {
    LogBatch batch;
    log_line("from the worker");
    // Set only after the line is gathered, and the batch then stays open until the main thread has
    // flushed.
    gathered = true;
    while (!flushed) std::this_thread::yield();
    log_line("after the flush");
  });
  while (!gathered) std::this_thread::yield();
  EXPECT_EQ(sink.all(), "");
  flush_log();
  EXPECT_EQ(sink.all(), "from the worker\n");
  // The worker spins on this flag, so it must be set before the join or the test would hang.
  flushed = true;
  worker.join();
  EXPECT_EQ(sink.all(), "from the worker\nafter the flush\n");
}

TEST(LogBatch, LinesGatheredBeforeTheSinkChangesGoWhereLinesWentBefore) {
  std::string first, second;
  const LogSink former = set_log_sink([&](std::string_view text, bool) { first += text; });
  std::atomic<bool> gathered{false}, changed{false};
  std::thread worker([&] {
    LogBatch batch;
    log_line("before");
    gathered = true;
    while (!changed) std::this_thread::yield();
    log_line("after");
  });
  while (!gathered) std::this_thread::yield();
  // The worker's batch still holds "before" at this moment; that line must go to the first sink,
  // and "after" to this one.
  set_log_sink([&](std::string_view text, bool) { second += text; });
  changed = true;
  worker.join();
  // Both test sinks refer to local strings, so the former sink must be back before those go out of
  // scope.
  set_log_sink(former);
  EXPECT_EQ(first, "before\n");
  EXPECT_EQ(second, "after\n");
}

// Threads that log in batches, in single lines and in held units at once:
// every line arrives once, and each thread's lines in its own order.
TEST(LogBatch, EveryThreadKeepsItsOwnOrder) {
  SinkRecorder sink;
  constexpr int kThreads = 8, kLines = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string name = "t" + std::to_string(t) + " ";
      for (int i = 0; i < kLines;) {
        // Even-numbered threads gather their lines, odd-numbered ones log them singly.
        LogBatch batch(t % 2 == 0);
        // The limit moves with i: n and i % 37 rise together until i reaches a multiple of 37. A
        // batch thus covers 37 lines, and the last one 3, as 3000 = 81 * 37 + 3.
        for (int n = 0; n < 1 + i % 37 && i < kLines; ++n, ++i) {
          if (i % 101 == 0) {
            LogHold held;
            // Unlike log_line, a hold writes the text as given, so the newline is added here.
            held.write(name + std::to_string(i) + "\n");
          } else {
            log_line(name + std::to_string(i));
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int> next(kThreads, 0);
  const std::string all = sink.all();
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(at, end - at);
    const std::size_t blank = line.find(' ');
    // For "t3 17" the blank is at 2, so the thread is "3" and the line number "17".
    const int t = std::stoi(line.substr(1, blank - 1));
    // next[t] counts the lines seen from thread t, which is also the number its next line must
    // bear; a lost, doubled or swapped line fails here.
    ASSERT_EQ(std::stoi(line.substr(blank + 1)), next[t]) << line;
    ++next[t];
    at = end + 1;
  }
  // Lines missing at a thread's end leave no gap in the numbering, so only this count reveals
  // them.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
}

}  // namespace
}  // namespace folio
