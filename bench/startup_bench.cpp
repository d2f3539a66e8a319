// Cold start to a mapped main window, and peak memory, of a program beside a
// bare Tk window (wish) started the same way:
//   startup_bench PROGRAM RUNS
// Each run starts the process, waits for the map of its top-level window on
// the X server, then reads the process's peak resident memory (VmHWM) after a
// short settle and ends it. Prints medians and the ratios.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double seconds = 0;
  long peak_kib = 0;
};

long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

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

// Starts argv and waits for a top-level window titled `title` to be mapped.
Sample run_once(Display* display, const std::vector<std::string>& words, const std::string& title, int stdin_fd) {
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, True);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  Sample sample;
  for (bool mapped = false; !mapped;) {
    while (!mapped && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || window_name(display, event.xmap.window) != title) continue;
      sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      mapped = true;
    }
    if (mapped) break;
    const bool ended = waitpid(pid, nullptr, WNOHANG) == pid;
    if (ended || std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
      std::fprintf(stderr, "startup_bench: %s did not map a window titled %s\n", words[0].c_str(), title.c_str());
      if (!ended) kill(pid, SIGKILL);
      std::exit(1);
    }
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    poll(&p, 1, 5);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sample.peak_kib = peak_kib(pid);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  XSelectInput(display, DefaultRootWindow(display), NoEventMask);
  return sample;
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM RUNS\n");
    return 2;
  }
  const std::string program = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "startup_bench: no display\n");
    return 1;
  }
  // wish reads its script from standard input: a bare 1280x800 window.
  char script_path[] = "/tmp/startup-bench-XXXXXX";
  const int script = mkstemp(script_path);
  const std::string text = "wm title . bare-wish\nwm geometry . 1280x800\n";
  if (write(script, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  unlink(script_path);

  std::vector<double> ours_s, wish_s;
  std::vector<long> ours_m, wish_m;
  // One start of each first, untimed, so both find their files in the cache.
  run_once(display, {program}, "萬卷匣", -1);
  lseek(script, 0, SEEK_SET);
  run_once(display, {"/usr/bin/wish"}, "bare-wish", script);
  for (int i = 0; i < runs; ++i) {
    Sample a = run_once(display, {program}, "萬卷匣", -1);
    lseek(script, 0, SEEK_SET);
    Sample b = run_once(display, {"/usr/bin/wish"}, "bare-wish", script);
    ours_s.push_back(a.seconds);
    ours_m.push_back(a.peak_kib);
    wish_s.push_back(b.seconds);
    wish_m.push_back(b.peak_kib);
  }
  const double t_ours = median(ours_s), t_wish = median(wish_s);
  const long m_ours = median(ours_m), m_wish = median(wish_m);
  std::printf("runs: %d (medians)\n", runs);
  std::printf("start to mapped main window: folioware %.1f ms, bare wish %.1f ms, ratio %.2f (target <= 1.5)\n",
              t_ours * 1000, t_wish * 1000, t_ours / t_wish);
  std::printf("peak memory (VmHWM): folioware %.1f MB, bare wish %.1f MB, ratio %.2f (target < 150 MB)\n",
              m_ours / 1024.0, m_wish / 1024.0, static_cast<double>(m_ours) / static_cast<double>(m_wish));
  XCloseDisplay(display);
  return 0;
}
