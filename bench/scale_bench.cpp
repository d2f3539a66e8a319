// The program with many books: start to the mapped main window, a click on
// "OpenBook" to the mapped picker, a click on "管理書籍" to the mapped
// management window, the longest UI freeze after the main window mapped, and
// peak memory.
//
//   scale_bench PROGRAM RUNS PINGER_SCRIPT
//
// Each run starts PROGRAM (whose folder holds the config.ini to test) and a
// pinger (PINGER_SCRIPT under wish: an empty Tk send to the program every
// 5 ms, printing when each was sent and answered). Clicks are real pointer
// clicks through the XTEST extension at the middle of the button, found by
// asking the program (through send) where the canvas showing its caption is.
// Times are from the spawn or the click to the MapNotify of the window with
// the expected title ("map"), and to the moment the program has also done
// the work that waits for the event loop to be idle, such as drawing the new
// window and filling its list ("ready": the first of two pings in a row that
// were sent after the MapNotify and came back within 3 ms each). Nothing but
// the pinger's empty scripts is sent to the program while it works, so it
// does that work as its own event loop orders it, as for a user. The freeze is the longest ping round trip
// that began after the main window mapped, over all and for each of the
// three steps (after the map, after the click on "OpenBook", after the click
// on "管理書籍"). Peak memory is VmHWM half a second after the main window
// mapped, and at the end of the run.
// Prints one line per run: start_map start_ready picker_map picker_ready
// manage_map manage_ready freeze start_freeze picker_freeze manage_freeze
// peak_start_mib peak_end_mib.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long long wall_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "scale_bench: %s\n", what.c_str());
  std::exit(1);
}

pid_t spawn(const std::vector<std::string>& words, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) fail("cannot start " + words[0]);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The output of a short command.
std::string output_of(const std::vector<std::string>& words, const std::string& input) {
  char in_path[] = "/tmp/scale-bench-in-XXXXXX";
  char out_path[] = "/tmp/scale-bench-out-XXXXXX";
  const int in_fd = mkstemp(in_path);
  const int out_fd = mkstemp(out_path);
  if (in_fd < 0 || out_fd < 0) fail("temporary file");
  if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) fail("temporary file");
  lseek(in_fd, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) fail("cannot start " + words[0]);
  posix_spawn_file_actions_destroy(&actions);
  waitpid(pid, nullptr, 0);
  std::ifstream in(out_path);
  std::stringstream text;
  text << in.rdbuf();
  close(in_fd);
  close(out_fd);
  unlink(in_path);
  unlink(out_path);
  return text.str();
}

// The pinger's answers as they come: it writes one line per answered ping
// to a file, and the benchmark reads what was added since it last looked.
struct PingLog {
  FILE* file = nullptr;
  std::string partial;
  std::vector<std::pair<long long, long long>> pings;  // sent, answered (wall us)

  void read_new() {
    char buffer[4096];
    for (;;) {
      const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
      if (got == 0) break;
      partial.append(buffer, got);
    }
    std::clearerr(file);
    std::size_t line_start = 0;
    for (std::size_t end; (end = partial.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
      long long sent = 0, answered = 0;
      if (std::sscanf(partial.c_str() + line_start, "%lld %lld", &sent, &answered) == 2) {
        pings.emplace_back(sent, answered);
      }
    }
    partial.erase(0, line_start);
  }
};

// Waits until the program's event loop is free after the event at `then` (a
// moment on both clocks): two pings in a row, sent after it, came back within
// 3 ms each. The pings are the pinger's own, an empty script sent to the
// program every 5 ms, served by its event loop like any user event; the
// program is asked to run nothing else, so it does its work in the order and
// the slices its event loop gives it. ms from `start` until the first of the
// two was sent.
double wait_for_idle(PingLog& log, Clock::time_point start, Clock::time_point then, long long then_us,
                     pid_t pid) {
  std::size_t next = 0;
  while (next < log.pings.size() && log.pings[next].first < then_us) ++next;
  int quick = 0;
  long long ready_us = 0;
  for (;;) {
    for (; next < log.pings.size(); ++next) {
      const auto [sent, answered] = log.pings[next];
      if (sent < then_us) continue;
      if (answered - sent < 3000) {
        if (++quick == 1) ready_us = sent;
        if (quick == 2) {
          const double then_ms = std::chrono::duration<double, std::milli>(then - start).count();
          return then_ms + std::max(0.0, (ready_us - then_us) / 1000.0);
        }
      } else {
        quick = 0;
      }
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) fail("the program ended while the benchmark waited for it");
    if (ms_since(then) > 60000) fail("the program did not become idle within 60 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    log.read_new();
  }
}

struct Times {
  double map_ms;
  double ready_ms;
};

std::string window_name(Display* display, Window window) {
  XTextProperty property{};
  std::string name;
  if (XGetTextProperty(display, window, &property, XInternAtom(display, "_NET_WM_NAME", False)) && property.value) {
    name.assign(reinterpret_cast<char*>(property.value), property.nitems);
    XFree(property.value);
  } else if (XGetWMName(display, window, &property) && property.value) {
    name.assign(reinterpret_cast<char*>(property.value), property.nitems);
    XFree(property.value);
  }
  return name;
}

// Waits for the MapNotify of a top-level window titled `title`; ms from `start`.
double wait_for_map(Display* display, const std::string& title, Clock::time_point start, pid_t pid) {
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && window_name(display, event.xmap.window) == title) return ms_since(start);
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) fail("the program ended before mapping " + title);
    if (ms_since(start) > 60000) fail("no window titled " + title + " within 60 s");
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    poll(&p, 1, 2);
  }
}

// Screen position of the middle of the canvas that shows `caption`, asked of
// the program through Tk's send.
std::pair<int, int> button_middle(const std::string& caption) {
  const std::string script =
      "wm withdraw .\n"
      "set found [send folioware {apply {{caption} {\n"
      "  set todo [list .]\n"
      "  while {[llength $todo]} {\n"
      "    set w [lindex $todo 0]; set todo [lrange $todo 1 end]\n"
      "    if {[winfo class $w] eq {Canvas} && [winfo ismapped $w]} {\n"
      "      foreach item [$w find all] {\n"
      "        if {[$w type $item] eq {text} && [$w itemcget $item -text] eq $caption} {\n"
      "          return [list [expr {[winfo rootx $w] + [winfo width $w] / 2}] [expr {[winfo rooty $w] + [winfo height $w] / 2}]]\n"
      "        }\n"
      "      }\n"
      "    }\n"
      "    lappend todo {*}[winfo children $w]\n"
      "  }\n"
      "}}} " + caption + "]\n"
      "puts $found\n"
      "exit\n";
  std::istringstream in(output_of({"wish"}, script));
  int x = -1, y = -1;
  if (!(in >> x >> y)) fail("no button showing " + caption);
  return {x, y};
}

// Hides the picker again, as its close button does, so that it does not
// cover the main window's buttons.
void hide_window_titled(const std::string& title) {
  output_of({"wish"}, "wm withdraw .\n"
                      "send folioware {apply {{title} {\n"
                      "  foreach w [winfo children .] {\n"
                      "    if {[winfo toplevel $w] eq $w && [wm title $w] eq $title} { wm withdraw $w }\n"
                      "  }\n"
                      "}}} " + title + "\n"
                      "exit\n");
}

// Waits until no live application answers to "folioware" on the display. A
// program killed a moment ago may keep its name there until the X server has
// dropped its windows; the next run's program would then take "folioware #2",
// and the pinger, which sends to "folioware", would get no answer at all.
void wait_until_unregistered() {
  for (int tries = 0; tries < 100; ++tries) {
    const std::string left = output_of({"wish"}, "wm withdraw .\n"
                                                 "puts [expr {{folioware} in [winfo interps]}]\n"
                                                 "exit\n");
    if (left.rfind("0", 0) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  fail("the killed program still holds its name on the display");
}

Times click_and_wait(Display* display, PingLog& pings, const std::string& caption, const std::string& title,
                     pid_t pid) {
  const auto [x, y] = button_middle(caption);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // hover colour first
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
  }
  const auto start = Clock::now();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  const double map_ms = wait_for_map(display, title, start, pid);
  const auto mapped = Clock::now();
  const long long mapped_us = wall_us();
  return {map_ms, wait_for_idle(pings, start, mapped, mapped_us, pid)};
}

long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void settle(Display* display, int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: scale_bench PROGRAM RUNS PINGER_SCRIPT\n");
    return 2;
  }
  const std::string program = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) fail("no display");
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) fail("no XTEST extension");

  // One untimed run first, so every file is in the cache.
  for (int run = -1; run < runs; ++run) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    char ping_path[] = "/tmp/scale-bench-ping-XXXXXX";
    const int ping_fd = mkstemp(ping_path);
    if (ping_fd < 0) fail("temporary file");
    const pid_t pinger = spawn({"wish", argv[3], "folioware"}, ping_fd);
    PingLog pings{std::fopen(ping_path, "r")};
    if (!pings.file) fail("temporary file");
    const auto start = Clock::now();
    const pid_t pid = spawn({program}, -1);
    const double start_ms = wait_for_map(display, "萬卷匣", start, pid);
    const auto mapped = Clock::now();
    const long long mapped_us = wall_us();
    const double start_ready_ms = wait_for_idle(pings, start, mapped, mapped_us, pid);
    settle(display, 500);
    const long peak_start = peak_kib(pid);
    const long long picker_us = wall_us();
    const Times picker = click_and_wait(display, pings, "OpenBook", "OpenBook", pid);
    settle(display, 500);
    hide_window_titled("OpenBook");
    settle(display, 200);
    const long long manage_us = wall_us();
    const Times manage = click_and_wait(display, pings, "管理書籍", "管理書籍", pid);
    settle(display, 500);
    const long peak = peak_kib(pid);
    kill(pinger, SIGKILL);
    waitpid(pinger, nullptr, 0);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    wait_until_unregistered();
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);

    // The longest freeze over all, and the longest of each step: a ping
    // counts for the step during which it was answered.
    double freeze_ms = 0, start_freeze_ms = 0, picker_freeze_ms = 0, manage_freeze_ms = 0;
    pings.read_new();
    std::fclose(pings.file);
    int answers = 0;
    for (const auto& [sent, answered] : pings.pings) {
      if (sent < mapped_us) continue;
      ++answers;
      const double ms = (answered - sent) / 1000.0;
      freeze_ms = std::max(freeze_ms, ms);
      double& step = answered >= manage_us ? manage_freeze_ms : answered >= picker_us ? picker_freeze_ms : start_freeze_ms;
      step = std::max(step, ms);
    }
    close(ping_fd);
    unlink(ping_path);
    if (answers == 0) fail("the pinger got no answer");
    if (run >= 0) {
      std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", start_ms, start_ready_ms,
                  picker.map_ms, picker.ready_ms, manage.map_ms, manage.ready_ms, freeze_ms, start_freeze_ms,
                  picker_freeze_ms, manage_freeze_ms, peak_start / 1024.0, peak / 1024.0);
    }
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
