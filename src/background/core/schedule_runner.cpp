#include "background/core/schedule_runner.h"

#include <time.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "runtime/log.h"

namespace folio::background {

ClockReading local_reading(std::int64_t seconds_since_epoch) {
  const time_t t = static_cast<time_t>(seconds_since_epoch);
  struct tm fields {};
  if (localtime_r(&t, &fields) == nullptr) throw std::system_error(errno, std::generic_category(), "localtime_r");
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

bool FiredSchedules::claim(const TaskKey& key) {
  std::lock_guard lock(mutex_);
  return marks_.insert(key).second;
}

void FiredSchedules::opened(const TaskKey& key, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  timers_.start(now + kMarkLife, key);
}

void FiredSchedules::release(const TaskKey& key) {
  std::lock_guard lock(mutex_);
  marks_.erase(key);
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
  if (!fired_->claim(key)) return false;
  env_.log("執行 " + task.book_name + " (" + std::string(kind) + ")");
  try {
    process_book(task.book_name);
  } catch (...) {
    fired_->release(key);
    throw;
  }
  fired_->opened(key, env_.steady_now());
  return true;
}

void ScheduleMain::pass() {
  fired_->expire(env_.steady_now());
  const ClockReading now = env_.read_clock();
  // One-time tasks done in this pass leave the list after it, all in one sweep.
  bool any_done_once = false;
  for (ScheduleTask& task : tasks_) {
    try {
      if (task.type == 'A') {
        // The key is made only for a task of this minute.
        if (task.week.value != now.iso_weekday || task.hour.value != now.hour || task.minute.value != now.minute) {
          continue;
        }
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
  if (any_done_once) std::erase_if(tasks_, [](const ScheduleTask& task) { return task.fired; });
}

void ScheduleMain::process_book(const std::string& book_name) { env_.open_book(book_name); }

}  // namespace folio::background
