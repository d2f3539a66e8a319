// The schedule thread's work, apart from the thread itself: the task list
// built once from the schedule texts, a pass over it about once a second, and
// the 60-second marks that keep a schedule from opening its book twice in one
// minute, also across restarts of the thread and, for one-time schedules, of
// the program. The clock, the sleep and the opening come
// from a ScheduleEnvironment, so tests run it in virtual time.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "background/core/schedule_line.h"
#include "platform/threads.h"

namespace folio::background {

// One reading of the local clock.
struct ClockReading {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int iso_weekday = 0;  // 1 Monday to 7 Sunday
};

struct ScheduleEnvironment {
  // The local clock, read once per pass.
  std::function<ClockReading()> read_clock;
  // A clock that only goes forward, for the 60-second marks.
  std::function<std::chrono::steady_clock::time_point()> steady_now;
  // Waits between passes; returns early when `stop` is requested.
  std::function<void(std::chrono::milliseconds, const platform::Event& stop)> sleep;
  // Opens a book by name and returns when the opening is over.
  std::function<void(const std::string& book_name)> open_book;
  // Writes one log line on standard output.
  std::function<void(std::string_view)> log;
};

// The local clock (clock_gettime and localtime_r), the steady clock, a sleep
// on the stop event and the program's log; the opening is the caller's.
ScheduleEnvironment system_environment(std::function<void(const std::string&)> open_book);

// Turns a clock reading of seconds since the epoch into the local clock's
// fields, as system_environment does.
ClockReading local_reading(std::int64_t seconds_since_epoch);

struct ScheduleTask {
  char type = 'A';  // 'A' weekly, 'B' one-time
  std::string book_name;
  WeeklyValue week, hour, minute;  // weekly
  LocalMinute datetime;            // one-time, second 0
  int occurrence = 0;              // one-time: equal one-time tasks before it in the list
  bool fired = false;              // one-time: done in this pass (opened now or earlier in its minute); leaves the list after it
};

// Marks a task as fired in one minute. Weekly: book name, "A", year, ISO
// week day, hour and minute of the pass's clock reading, so equal weekly
// tasks share one mark. One-time: book name, "B", its date as YYYYMMDD, its
// hour and minute, and its place among the one-time tasks of the same book
// and minute before it in the list (two equal lines are two schedules, and
// each opens the book once).
using TaskKey = std::tuple<std::string, char, int, int, int, int>;

// A minute of the local clock, as one-time marks hold it.
struct MarkMinute {
  int date = 0;  // YYYYMMDD
  int hour = 0, minute = 0;
  friend bool operator==(const MarkMinute&, const MarkMinute&) = default;
};
// The minute of a one-time mark.
MarkMinute minute_of(const TaskKey& one_time);

// The marks of the one-time schedules that opened their books in the current
// minute are kept in a small file beyond the process too: the program
// started again within that minute (killed and started, or restarted as root
// from the settings) finds them there and opens none of those books twice.
//
// The file is a header line, then one line a mark: its date as YYYYMMDD, its
// hour, its minute, its place among the equal one-time schedules before it
// in the list, and the book name, which runs to the end of the line:
//
//   folioware one-time schedules opened
//   20261220 14 7 0 讀書筆記
//
// It holds the marks of one minute only. It is replaced whole and atomically
// whenever a mark of that minute is taken or given back; marks of another
// minute than the clock's are dropped when it is read.

// The file's text for these marks: the one-time marks of them whose book name
// has no line break (a schedule line never holds one).
std::string fired_marks_text(const std::set<TaskKey>& marks);
// The one-time marks that a file's text holds; none when the text is not
// such a file's whole text (garbled or cut short).
std::optional<std::set<TaskKey>> read_fired_marks_text(std::string_view text);

// The files of the marks: the one this process keeps, beside its
// single-instance lock, and those it only reads, which the instance of the
// user who started it as root kept.
struct FiredMarksFiles {
  std::filesystem::path own;  // empty: the marks live in memory only
  std::vector<std::filesystem::path> read_only;
};

class FiredMarksFile {
 public:
  using Log = std::function<void(std::string_view)>;

  explicit FiredMarksFile(FiredMarksFiles files) : files_(std::move(files)) {}

  bool kept() const { return !files_.own.empty(); }
  // The marks of the minute `now` in every file. A missing file holds none;
  // one that cannot be read or is garbled holds none either and is logged,
  // so that the books due now open all the same.
  std::set<TaskKey> read(const MarkMinute& now, const Log& log) const;
  // Replaces the own file by these marks; a failure is logged and nothing
  // else happens.
  void write(const std::set<TaskKey>& marks, const Log& log) const;

  // A file larger than this is none of ours.
  static constexpr std::size_t kLimit = 1 << 20;

 private:
  FiredMarksFiles files_;
};

// One-shot timers of one run: each removes its key from the active set 60
// seconds after it was started. They need no thread: the run looks at the
// queue before every pass, the only time the set is read.
class TimerQueue {
 public:
  void start(std::chrono::steady_clock::time_point due, TaskKey key);
  // Calls `fire` with the key of every timer due at `now`, in start order.
  void expire(std::chrono::steady_clock::time_point now, const std::function<void(const TaskKey&)>& fire);
  std::size_t size() const { return timers_.size(); }

 private:
  // Every timer runs 60 seconds, so start order is due order.
  std::deque<std::pair<std::chrono::steady_clock::time_point, TaskKey>> timers_;
};

// The marks of what the schedules opened, kept by the process rather than
// by one run of the schedule thread: a restart within a minute then finds
// what the run before it opened in that minute, or is opening still. A mark
// is taken before its opening starts and lives until 60 seconds after the
// opening ended (a 60-second timer); a failed opening gives it back. The runs
// of the old and the new thread may use it at the same time: every operation
// is atomic.
//
// With a file of marks, those of one-time schedules outlive the process too:
// each one taken or given back rewrites the file with the one-time marks of
// its minute, and each run takes in what the file holds for the minute of its
// first pass, so that the program started again within that minute opens
// none of those books twice. A file that cannot be read or written is
// logged and the marks in memory serve alone.
class FiredSchedules {
 public:
  using Log = FiredMarksFile::Log;
  static constexpr std::chrono::seconds kMarkLife{60};

  // Marks in memory only.
  FiredSchedules() = default;
  explicit FiredSchedules(FiredMarksFiles files) : file_(std::move(files)) {}

  // Takes in the one-time marks that the files hold for the minute of `now`
  // (opened by an earlier process); each ends 60 seconds after `steady_now`.
  void recall(const ClockReading& now, std::chrono::steady_clock::time_point steady_now, const Log& log);
  // Ends the marks whose 60 seconds are over at `now`.
  void expire(std::chrono::steady_clock::time_point now);
  // Takes the mark `key` for an opening about to start; false when it is
  // taken already, by this run or another (or by an earlier process).
  bool claim(const TaskKey& key, const Log& log = {});
  // The opening of `key` is over: its mark ends 60 seconds after `now`.
  void opened(const TaskKey& key, std::chrono::steady_clock::time_point now);
  // Gives the mark back at once, after an opening that failed, and writes
  // the file without it. (A mark whose 60 seconds are over ends through
  // expire(), which leaves the file alone: the file's marks of a past minute
  // are dropped when it is read.)
  void release(const TaskKey& key, const Log& log = {});

 private:
  friend struct FiredSchedulesSeam;
  // Writes the one-time marks of `key`'s minute to the file. Called with
  // `mutex_` held, and it must be: the old and the new run take and give
  // back marks at the same time, and each write holds the marks as they are
  // at that moment. Written outside the lock, a write that took its marks
  // first could land last and put back a file without the mark the other
  // run has just taken, so a start of the program in that minute would open
  // that book again. The file is small and written rarely (a one-time
  // schedule's opening), so the other run waits little.
  void keep(const TaskKey& key, const Log& log);
  mutable std::mutex mutex_;
  std::set<TaskKey> marks_;
  TimerQueue timers_;
  FiredMarksFile file_{{}};
};

class ScheduleMain {
 public:
  static constexpr std::chrono::seconds kMarkLife = FiredSchedules::kMarkLife;
  static constexpr std::chrono::milliseconds kPassInterval{1000};

  // `fired` outlives the run when the caller keeps it for the next run;
  // by default the run has marks of its own.
  explicit ScheduleMain(ScheduleEnvironment env,
                        std::shared_ptr<FiredSchedules> fired = std::make_shared<FiredSchedules>());

  // Builds the task list from the schedule texts, in order: texts that are
  // no schedule are skipped silently, one-time texts whose date does not
  // read are skipped with a warning line. Then prints the start line.
  void build(const std::vector<std::string>& schedule_texts);
  // Passes until `stop_requested` is true when tested before a pass,
  // sleeping a second on `token` after each.
  void run(const std::function<bool()>& stop_requested, const platform::Event& token);
  // One pass over every task with one clock reading.
  void pass();

  void process_book(const std::string& book_name);

  const std::vector<ScheduleTask>& tasks() const { return tasks_; }

 private:
  // Opens the book of the task marked `key` unless the mark is taken: logs
  // "執行 NAME" with `kind`, and gives the mark back when the opening throws.
  bool fire(const ScheduleTask& task, TaskKey key, std::string_view kind);

  ScheduleEnvironment env_;
  std::shared_ptr<FiredSchedules> fired_;
  std::vector<ScheduleTask> tasks_;
  // The marks kept beyond the process are taken in at the first pass.
  bool recalled_ = false;
};

}  // namespace folio::background
