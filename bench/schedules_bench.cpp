// The schedule thread's cost. Usage: schedules_bench passes [runs] | idle [seconds]
//
// passes: 10,000 schedules (8,000 weekly spread over the week, 2,000 one-time
// spread over the hour) run through one hour of passes (3,600) in virtual
// time: the sleep moves a virtual clock on instead of waiting, and the clock
// is read with clock_gettime + localtime_r as the real thread reads it (the
// virtual offset added), so every pass pays what a real pass pays except the
// openings, which only count. Prints the CPU time of the thread per pass
// (median and worst run, and the worst single pass, the first one included)
// beside the CPU time of one clock_gettime + localtime_r.
//
// idle: the real schedule thread (system clock, real one-second sleep) with
// 10,000 schedules that never fire, for the given seconds; prints how often
// its thread woke (voluntary context switches, from /proc) beside a thread
// that only sleeps one second at a time.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <vector>

#include "background/core/schedule_runner.h"

namespace {

using folio::background::ClockReading;
using folio::background::ScheduleEnvironment;
using folio::background::ScheduleMain;
using folio::platform::Event;

constexpr int kSchedules = 10000;
constexpr int kPasses = 3600;

double thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Starts `start` seconds from the epoch: the bench's hour holds the firing minutes.
std::vector<std::string> schedule_texts(time_t start) {
  struct tm base {};
  localtime_r(&start, &base);
  std::vector<std::string> texts;
  texts.reserve(kSchedules);
  for (int i = 0; i < kSchedules; ++i) {
    const std::string book = "書籍 " + std::to_string(i);
    if (i % 5 != 4) {
      texts.push_back("AutoOpen>[" + book + "]~[FORMAT-A=Week:" + std::to_string(1 + i % 7) + "Hour:" +
                      std::to_string(i % 24) + "Min:" + std::to_string(i % 60) + "]");
    } else {
      struct tm t = base;
      t.tm_min += (i / 5) % 60;
      t.tm_sec = 0;
      const time_t due = mktime(&t);
      struct tm d {};
      localtime_r(&due, &d);
      char date[64];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", d.tm_year + 1900, d.tm_mon + 1, d.tm_mday,
                    d.tm_hour, d.tm_min);
      texts.push_back("AutoOpen>[" + book + "]~[FORMAT-B=" + date + "]");
    }
  }
  return texts;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int passes(int runs) {
  // Monday 09:00 local time of a fixed week, so weekly schedules fire too.
  struct tm start_tm {};
  start_tm.tm_year = 2026 - 1900;
  start_tm.tm_mon = 11;
  start_tm.tm_mday = 14;
  start_tm.tm_hour = 9;
  start_tm.tm_isdst = -1;
  const time_t start = mktime(&start_tm);
  const std::vector<std::string> texts = schedule_texts(start);

  // The reference: one reading of the local clock, timed in runs that take
  // turns with the passes' runs.
  constexpr int kReadings = 1000000;
  std::vector<double> reading_runs;
  const auto reading_run = [&] {
    const double begin = thread_cpu_ns();
    long sink = 0;
    for (int i = 0; i < kReadings; ++i) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      struct tm t {};
      localtime_r(&now.tv_sec, &t);
      sink += t.tm_sec;
    }
    reading_runs.push_back((thread_cpu_ns() - begin) / kReadings);
    if (sink == -1) std::puts("");
  };

  std::vector<double> per_pass_runs;
  double worst_pass = 0;
  int worst_index = 0;
  std::vector<double> all_passes;
  long opened_per_run = 0;
  for (int r = 0; r < runs; ++r) {
    if (r % 2 == 1) reading_run();
    timespec real0{};
    clock_gettime(CLOCK_REALTIME, &real0);
    long offset_ms = (static_cast<long>(start) - real0.tv_sec) * 1000;
    long virtual_ms = 0;  // time the virtual sleeps added
    long opened = 0;
    ScheduleEnvironment env;
    env.read_clock = [&] {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const long ms = now.tv_sec * 1000 + now.tv_nsec / 1000000 + offset_ms + virtual_ms;
      return folio::background::local_reading(ms / 1000);
    };
    env.steady_now = [&] {
      return std::chrono::steady_clock::now() + std::chrono::milliseconds(virtual_ms);
    };
    env.sleep = [&](std::chrono::milliseconds d, const Event&) { virtual_ms += d.count(); };
    env.open_book = [&](const std::string&) { ++opened; };
    env.log = [](std::string_view) {};
    ScheduleMain run(env);
    run.build(texts);
    const double begin = thread_cpu_ns();
    for (int p = 0; p < kPasses; ++p) {
      const double pass_begin = thread_cpu_ns();
      run.pass();
      const double took = thread_cpu_ns() - pass_begin;
      all_passes.push_back(took);
      if (took > worst_pass) {
        worst_pass = took;
        worst_index = p;
      }
      Event token;
      env.sleep(ScheduleMain::kPassInterval, token);
    }
    per_pass_runs.push_back((thread_cpu_ns() - begin) / kPasses);
    opened_per_run = opened;
    if (r % 2 == 0) reading_run();
  }

  std::printf("%d schedules, %d passes (one hour) per run, %d runs, %ld openings per run\n", kSchedules, kPasses,
              runs, opened_per_run);
  std::printf("CPU time per pass: median run %.1f us, worst run %.1f us, worst single pass %.1f us (target < 1000 us); worst pass was pass %d of its run\n",
              median(per_pass_runs) / 1e3, *std::max_element(per_pass_runs.begin(), per_pass_runs.end()) / 1e3,
              worst_pass / 1e3, worst_index + 1);
  std::sort(all_passes.begin(), all_passes.end());
  std::printf("single passes of all runs: median %.1f us, 99th percentile %.1f us, 99.9th percentile %.1f us\n",
              all_passes[all_passes.size() / 2] / 1e3, all_passes[all_passes.size() * 99 / 100] / 1e3,
              all_passes[all_passes.size() * 999 / 1000] / 1e3);
  std::printf("reference, one clock_gettime + localtime_r: median %.3f us, worst run %.3f us\n",
              median(reading_runs) / 1e3, *std::max_element(reading_runs.begin(), reading_runs.end()) / 1e3);
  std::printf("ratio, pass / clock reading: %.0f\n", median(per_pass_runs) / median(reading_runs));
  return 0;
}

long voluntary_switches(long tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::atol(line.c_str() + 24);
  }
  return -1;
}

int idle(int seconds) {
  time_t now = time(nullptr);
  std::vector<std::string> texts = schedule_texts(now - 7200);  // one-time minutes all passed
  // Weekly schedules that never fire: week day 8.
  for (std::string& t : texts) {
    if (const auto at = t.find("Week:"); at != std::string::npos) t.replace(at, 6, "Week:8");
  }

  auto measure = [&](const std::function<void(const Event&)>& body) {
    Event stop;
    std::atomic<long> tid{0};
    std::thread thread([&] {
      tid = static_cast<long>(::syscall(SYS_gettid));
      body(stop);
    });
    while (tid == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past its start
    const long before = voluntary_switches(tid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long after = voluntary_switches(tid);
    stop.set();
    thread.join();
    return after - before;
  };

  const long schedule_wakes = measure([&](const Event& stop) {
    ScheduleMain run(folio::background::system_environment([](const std::string&) {}));
    run.build(texts);
    run.run([&] { return stop.is_set(); }, stop);
  });
  const long sleeper_wakes = measure([&](const Event& stop) {
    while (!stop.wait(std::chrono::seconds(1))) {
    }
  });
  std::printf("wake-ups over %d s: schedule thread with %d idle schedules %ld, reference thread sleeping 1 s at a "
              "time %ld\n",
              seconds, kSchedules, schedule_wakes, sleeper_wakes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "passes";
  if (mode == "passes") return passes(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);
  if (mode == "idle") return idle(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);
  std::fprintf(stderr, "usage: %s passes [runs] | idle [seconds]\n", argv[0]);
  return 2;
}
