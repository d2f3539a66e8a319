/*
 * Opens the books of due schedules by checking a task list against the clock. build fills the
 * list, run calls pass about once a second, and pass hands each due task to fire, which claims a
 * key in FiredSchedules, opens the book and then starts the timer that ends the mark. Two runs can
 * share one FiredSchedules, so its mutex guards the marks, the timers and the writes of the file.
 * One-time marks also go through FiredMarksFile, and a first pass with one-time tasks recalls them
 * before it tries any task.
 */
#include "background/core/schedule_runner.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <system_error>

#include "runtime/log.h"
#include "text/files.h"

namespace folio::background {

namespace {

constexpr std::string_view kHeader = "folioware one-time schedules opened\n";

// One whole decimal number of `field`, without a sign.
std::optional<int> read_number(std::string_view field) {
  int value = 0;
  // from_chars takes a minus sign by itself, so signs are refused here. It also stops quietly at
  // the first non-digit, which the end check below catches: "14x" reads 14 but leaves "x", so it
  // is no number. A value too large for int fails through ec.
  if (field.empty() || field.front() == '-' || field.front() == '+') return std::nullopt;
  const auto parsed = std::from_chars(field.data(), field.data() + field.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != field.data() + field.size()) return std::nullopt;
  return value;
}

// What a failure says: the system's words for its code, or its own.
std::string reason(const std::exception& e) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return system->code().message();
  return e.what();
}

// The next word of `line`, up to a blank, which is taken too.
std::optional<std::string_view> next_word(std::string_view& line) {
  // For "20261220 14 7 0 My Book" four calls take the numbers and leave "My Book", blank included.
  // Two blanks in a row give an empty word, which read_number refuses.
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view word = line.substr(0, blank);
  line.remove_prefix(blank + 1);
  return word;
}

}  // namespace

MarkMinute minute_of(const TaskKey& one_time) {
  return {std::get<2>(one_time), std::get<3>(one_time), std::get<4>(one_time)};
}

std::string fired_marks_text(const std::set<TaskKey>& marks) {
  std::string text(kHeader);
  for (const auto& [book, type, date, hour, minute, occurrence] : marks) {
    // A line break in the name would make read_fired_marks_text reject the whole text, losing the
    // other marks with it.
    if (type != 'B' || book.find_first_of("\r\n") != std::string::npos) continue;
    text += std::to_string(date) + " " + std::to_string(hour) + " " + std::to_string(minute) + " " +
            std::to_string(occurrence) + " " + book + "\n";
  }
  return text;
}

std::optional<std::set<TaskKey>> read_fired_marks_text(std::string_view text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  text.remove_prefix(kHeader.size());
  std::set<TaskKey> marks;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    int numbers[4] = {};
    for (int& number : numbers) {
      const std::optional<std::string_view> word = next_word(line);
      if (!word) return std::nullopt;
      const std::optional<int> value = read_number(*word);
      if (!value) return std::nullopt;
      number = *value;
    }
    if (line.find('\r') != std::string_view::npos) return std::nullopt;
    marks.emplace(std::string(line), 'B', numbers[0], numbers[1], numbers[2], numbers[3]);
  }
  return marks;
}

std::set<TaskKey> FiredMarksFile::read(const MarkMinute& now, const Log& log) const {
  std::set<TaskKey> marks;
  if (!kept()) return marks;
  std::vector<std::filesystem::path> paths = {files_.own};
  paths.insert(paths.end(), files_.read_only.begin(), files_.read_only.end());
  for (const std::filesystem::path& path : paths) {
    std::string text;
    try {
      text = text::read_regular_file(path, kLimit);
    } catch (const std::exception& e) {
      // None kept yet: nothing opened in a minute that still matters.
      const auto* system = dynamic_cast<const std::system_error*>(&e);
      if (system && system->code() == std::errc::no_such_file_or_directory) continue;
      log("警告: 無法讀取指定時間排程的執行記錄: " + path.string() + " (" + reason(e) + ")");
      continue;
    }
    const std::optional<std::set<TaskKey>> kept_marks = read_fired_marks_text(text);
    if (!kept_marks) {
      log("警告: 指定時間排程的執行記錄已損毀，已略過: " + path.string());
      continue;
    }
    for (const TaskKey& key : *kept_marks) {
      if (minute_of(key) == now) marks.insert(key);
    }
  }
  return marks;
}

void FiredMarksFile::write(const std::set<TaskKey>& marks, const Log& log) const {
  if (!kept()) return;
  try {
    // A failure is not passed on: the mark in memory still holds, and claim still succeeds.
    text::replace_file_atomically(files_.own, fired_marks_text(marks));
  } catch (const std::exception& e) {
    log("警告: 無法寫入指定時間排程的執行記錄: " + files_.own.string() + " (" + reason(e) + ")");
  }
}

ClockReading local_reading(std::int64_t seconds_since_epoch) {
  const time_t t = static_cast<time_t>(seconds_since_epoch);
  struct tm fields {};
  if (localtime_r(&t, &fields) == nullptr) throw std::system_error(errno, std::generic_category(), "localtime_r");
  // tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12. Its Sunday is
  // 0, which becomes 7 to match the weekly tasks' numbering.
  return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
          fields.tm_min,         fields.tm_sec,     fields.tm_wday == 0 ? 7 : fields.tm_wday};
}

ScheduleEnvironment system_environment(std::function<void(const std::string&)> open_book) {
  ScheduleEnvironment env;
  env.read_clock = [] {
    struct timespec now {};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) throw std::system_error(errno, std::generic_category(), "clock_gettime");
    return local_reading(now.tv_sec);
  };
  env.steady_now = [] { return std::chrono::steady_clock::now(); };
  env.sleep = [](std::chrono::milliseconds duration, const platform::Event& stop) { stop.wait(duration); };
  env.open_book = std::move(open_book);
  env.log = [](std::string_view line) { log_line(line); };
  return env;
}

// Due times have to arrive in rising order, because expire stops at the first timer that is not
// due: one placed behind a later timer waits for that one too.
void TimerQueue::start(std::chrono::steady_clock::time_point due, TaskKey key) {
  timers_.emplace_back(due, std::move(key));
}

void TimerQueue::expire(std::chrono::steady_clock::time_point now,
                        const std::function<void(const TaskKey&)>& fire) {
  while (!timers_.empty() && timers_.front().first <= now) {
    const TaskKey key = std::move(timers_.front().second);
    timers_.pop_front();
    fire(key);
  }
}

void FiredSchedules::expire(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  timers_.expire(now, [this](const TaskKey& key) { marks_.erase(key); });
}

void FiredSchedules::recall(const ClockReading& now, std::chrono::steady_clock::time_point steady_now,
                            const Log& log) {
  if (!file_.kept()) return;
  const std::set<TaskKey> kept =
      file_.read({now.year * 10000 + now.month * 100 + now.day, now.hour, now.minute}, log);
  std::lock_guard lock(mutex_);
  for (const TaskKey& key : kept) {
    // A mark that was already there gets no second timer: its own run starts one when its opening
    // ends, and an extra timer could end the mark while the book is still opening.
    if (marks_.insert(key).second) timers_.start(steady_now + kMarkLife, key);
  }
}

bool FiredSchedules::claim(const TaskKey& key, const Log& log) {
  std::lock_guard lock(mutex_);
  if (!marks_.insert(key).second) return false;
  // The file is written before the caller starts the opening, so a program killed halfway through
  // can still find the mark when it starts again in that minute.
  keep(key, log);
  return true;
}

// Under the lock (see the header): the file follows the marks in the order
// they changed.
void FiredSchedules::keep(const TaskKey& key, const Log& log) {
  if (std::get<1>(key) != 'B' || !file_.kept()) return;
  std::set<TaskKey> of_its_minute;
  for (const TaskKey& mark : marks_) {
    // With a mark of 14:07 still alive, taking one at 14:08 writes the 14:08 marks alone. After
    // release the key is already gone from marks_, so the file may be left with just its header.
    if (std::get<1>(mark) == 'B' && minute_of(mark) == minute_of(key)) of_its_minute.insert(mark);
  }
  file_.write(of_its_minute, log ? log : Log([](std::string_view line) { log_line(line); }));
}

void FiredSchedules::opened(const TaskKey& key, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  timers_.start(now + kMarkLife, key);
}

void FiredSchedules::release(const TaskKey& key, const Log& log) {
  std::lock_guard lock(mutex_);
  if (marks_.erase(key) != 0) keep(key, log);
}

ScheduleMain::ScheduleMain(ScheduleEnvironment env, std::shared_ptr<FiredSchedules> fired)
    : env_(std::move(env)), fired_(std::move(fired)) {}

void ScheduleMain::build(const std::vector<std::string>& schedule_texts) {
  tasks_.clear();
  for (const std::string& text : schedule_texts) {
    std::optional<ScheduleParts> parts = match_schedule(text);
    if (!parts) continue;
    ScheduleTask task;
    task.type = parts->form;
    task.book_name = std::move(parts->book_name);
    if (task.type == 'A') {
      WeeklyTime weekly = read_weekly(parts->time_str);
      task.week = std::move(weekly.week);
      task.hour = std::move(weekly.hour);
      task.minute = std::move(weekly.minute);
    } else {
      try {
        task.datetime = read_one_time(parts->time_str);
      } catch (const DateReadError& e) {
        env_.log("警告: 排程的指定時間無法讀取，已略過此排程: " + text + " (" + e.what() + ")");
        continue;
      }
      // Counted before the task joins the list, so three equal lines get 0, 1 and 2 and thus three
      // different keys. Lines skipped above are not counted.
      task.occurrence = static_cast<int>(std::count_if(tasks_.begin(), tasks_.end(), [&](const ScheduleTask& earlier) {
        return earlier.type == 'B' && earlier.book_name == task.book_name && earlier.datetime == task.datetime;
      }));
    }
    tasks_.push_back(std::move(task));
  }
  env_.log("\n[排程] 參數解析完畢。 開始監控排程...");
}

void ScheduleMain::run(const std::function<bool()>& stop_requested, const platform::Event& token) {
  while (!stop_requested()) {
    pass();
    env_.sleep(kPassInterval, token);
  }
}

bool ScheduleMain::fire(const ScheduleTask& task, TaskKey key, std::string_view kind) {
  if (!fired_->claim(key, env_.log)) return false;
  env_.log("執行 " + task.book_name + " (" + std::string(kind) + ")");
  try {
    process_book(task.book_name);
  } catch (...) {
    // Without this the mark would stay, as no timer has been started for it. Given back, it lets
    // the next pass try the book again while its minute lasts.
    fired_->release(key, env_.log);
    throw;
  }
  // The clock is read after the opening, not before: if the book took 90 seconds, the mark ends
  // 150 seconds after the start.
  fired_->opened(key, env_.steady_now());
  return true;
}

void ScheduleMain::pass() {
  // A weekly key holds the week day and not the date, so the same key comes back a week later. Its
  // mark has to end before the tasks are tried, or the book would not open again.
  fired_->expire(env_.steady_now());
  const ClockReading now = env_.read_clock();
  if (!recalled_) {
    // Before any task of the first pass: what an earlier process opened in
    // this minute is not opened again.
    recalled_ = true;
    if (std::any_of(tasks_.begin(), tasks_.end(), [](const ScheduleTask& task) { return task.type == 'B'; })) {
      fired_->recall(now, env_.steady_now(), env_.log);
    }
  }
  // One-time tasks done in this pass leave the list after it, all in one sweep.
  bool any_done_once = false;
  for (ScheduleTask& task : tasks_) {
    // Caught task by task, so one failed opening does not keep the rest of the list from its turn.
    // The exception also skips setting task.fired, which leaves a one-time task in the list for
    // the next pass.
    try {
      if (task.type == 'A') {
        // The key is made only for a task of this minute.
        if (task.week.value != now.iso_weekday || task.hour.value != now.hour || task.minute.value != now.minute) {
          continue;
        }
        // The task stays due for the rest of its minute, up to about 60 passes; after a successful
        // opening the mark makes fire refuse the later ones.
        fire(task, {task.book_name, 'A', now.year, now.iso_weekday, now.hour, now.minute}, "每週排程");
      } else if (!task.fired) {
        const LocalMinute& due = task.datetime;
        // Any second of its minute: the first pass in the minute opens it.
        if (due.year == now.year && due.month == now.month && due.day == now.day && due.hour == now.hour &&
            due.minute == now.minute) {
          // Opened now, or already in this minute before a restart: done either way.
          fire(task, {task.book_name, 'B', due.year * 10000 + due.month * 100 + due.day, due.hour, due.minute,
                      task.occurrence},
               "指定時間");
          task.fired = true;
          any_done_once = true;
        }
      }
    } catch (const std::exception& e) {
      env_.log(std::string("警告: 排程未知原因重置") + e.what());
    } catch (...) {
      env_.log("警告: 排程未知原因重置unknown error");
    }
  }
  // Erasing inside the loop would invalidate its iterators.
  if (any_done_once) std::erase_if(tasks_, [](const ScheduleTask& task) { return task.fired; });
}

void ScheduleMain::process_book(const std::string& book_name) { env_.open_book(book_name); }

}  // namespace folio::background
