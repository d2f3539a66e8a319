#include "background/core/schedule_runner.h"

#include <time.h>

#include <exception>
#include <system_error>

#include "text/log.h"

namespace folio::background {

void StopToken::request_stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
}

bool StopToken::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

bool StopToken::wait_for(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return stop_; });
}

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
  env.sleep = [](std::chrono::milliseconds duration, const StopToken& stop) { stop.wait_for(duration); };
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

ScheduleMain::ScheduleMain(ScheduleEnvironment env) : env_(std::move(env)) {}

void ScheduleMain::build(const std::vector<std::string>& schedule_texts) {
  tasks_.clear();
  active_tasks_.clear();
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
    }
    tasks_.push_back(std::move(task));
  }
  env_.log("\n[排程] 參數解析完畢。 開始監控排程...");
}

void ScheduleMain::run(const std::function<bool()>& stop_requested, const StopToken& token) {
  while (!stop_requested()) {
    pass();
    env_.sleep(kPassInterval, token);
  }
}

void ScheduleMain::pass() {
  timers_.expire(env_.steady_now(), [this](const TaskKey& key) { remove_active(key); });
  const ClockReading now = env_.read_clock();
  // Fired one-time tasks leave the list after the pass, all in one sweep.
  bool any_fired_once = false;
  for (ScheduleTask& task : tasks_) {
    try {
      if (task.type == 'A') {
        // The key is made only for a task of this minute.
        if (task.week.value != now.iso_weekday || task.hour.value != now.hour || task.minute.value != now.minute) {
          continue;
        }
        TaskKey key{task.book_name, 'A', now.year, now.iso_weekday, now.hour, now.minute};
        if (!active_tasks_.contains(key)) {
          env_.log("執行 " + task.book_name + " (每週排程)");
          process_book(task.book_name);
          active_tasks_.insert(key);
          timers_.start(env_.steady_now() + kMarkLife, std::move(key));
        }
      } else if (!task.fired) {
        const LocalMinute& due = task.datetime;
        // Any second of its minute: the first pass in the minute opens it.
        if (due.year == now.year && due.month == now.month && due.day == now.day && due.hour == now.hour &&
            due.minute == now.minute) {
          env_.log("執行 " + task.book_name + " (指定時間)");
          process_book(task.book_name);
          task.fired = true;
          any_fired_once = true;
        }
      }
    } catch (const std::exception& e) {
      env_.log(std::string("警告: 排程未知原因重置") + e.what());
    } catch (...) {
      env_.log("警告: 排程未知原因重置unknown error");
    }
  }
  if (any_fired_once) std::erase_if(tasks_, [](const ScheduleTask& task) { return task.fired; });
}

void ScheduleMain::process_book(const std::string& book_name) { env_.open_book(book_name); }

void ScheduleMain::remove_active(const TaskKey& task_key) { active_tasks_.erase(task_key); }

}  // namespace folio::background
