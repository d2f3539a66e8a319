// The debug window under a burst of log lines.
//
//   debug_window_bench ROOT_DIR LINES
//
// Opens the debug window (textures from ROOT_DIR), writes LINES log lines from
// a worker thread and serves events until the last one is in the text box.
// Prints one line: the milliseconds until the last line was shown, and the
// longest gap the UI thread went without serving events, measured by a Tk
// timer armed every 5 ms (the gap is the time between two of its runs, or
// from its last run to the last line shown, less those 5 ms). Run it under an
// X server (bench/debug_window.sh does).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "diagnostics/debug_window.h"
#include "runtime/process.h"
#include "text/log.h"
#include "tk/host.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: debug_window_bench ROOT_DIR LINES\n");
    return 2;
  }
  using namespace folio;
  const std::string root = argv[1];
  const int lines = std::max(1, std::atoi(argv[2]));
  tk::init(argv[0]);
  tk::call({"wm", "withdraw", "."});
  KDebugWindow window(".", root);
  tk::call({"update"});

  constexpr int kPeriod = 5;
  double longest_gap = 0;
  Clock::time_point last_beat = Clock::now();
  std::string beat;
  beat = tk::command([&] {
    const auto now = Clock::now();
    longest_gap = std::max(longest_gap, ms_between(last_beat, now) - kPeriod);
    last_beat = now;
    tk::call({"after", kPeriod, beat});
  });
  tk::call({"after", kPeriod, beat});

  const auto start = Clock::now();
  last_beat = start;
  std::thread worker([lines] {
    for (int i = 1; i <= lines; ++i) log_line("[bench] log line " + std::to_string(i) + " of a burst from a worker thread");
  });
  const std::string wanted = "[bench] log line " + std::to_string(lines) + " of a burst from a worker thread\n";
  const auto give_up = start + std::chrono::seconds(60);
  tk::run_until([&] {
    return tk::call({window.stdout_record_box, "get", "end - 1 lines linestart - 1 lines", "end - 1 chars"}).str() ==
               wanted ||
           Clock::now() > give_up;
  });
  if (Clock::now() > give_up) {
    const std::string tail = tk::call({window.stdout_record_box, "get", "end - 3 lines", "end"}).str();
    tk::call({"destroy", window.window()});
    std::fprintf(stderr, "debug_window_bench: the last line did not come; the box ends with:\n%s\n", tail.c_str());
    runtime::exit_process(1);
  }
  const auto shown = Clock::now();
  const double shown_ms = ms_between(start, shown);
  // The stretch since the last beat counts too: a run that ends inside a
  // long insert has its gap there.
  longest_gap = std::max(longest_gap, ms_between(last_beat, shown) - kPeriod);
  worker.join();

  // The former standard output comes back with the window's end.
  tk::call({"destroy", window.window()});
  std::printf("%.1f %.1f\n", shown_ms, longest_gap);
  std::fflush(stdout);
  runtime::exit_process(0);
}
