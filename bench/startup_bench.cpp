// Start to a mapped main window, and peak memory, of a program beside a
// bare Tk window (wish) started the same way, and beside the same window's
// content built by a plain Tk script (the floor: what the toolkit itself
// needs for these widgets, fonts and pictures):
//   startup_bench PROGRAM RUNS FLOOR_SCRIPT
// Each run starts a new process, waits for the map of its top-level window on
// the X server, then reads the process's peak resident memory (VmHWM) after a
// short settle and ends it. One untimed start of each comes first, so every
// timed start is warm: a new process, with its files in the page cache.
// Prints medians, the worst run, and the ratios of the medians.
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
#include <iterator>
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

// A wish script read from standard input, kept open for the runs.
int script_file(const std::string& text) {
  char path[] = "/tmp/startup-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror("startup_bench: script");
    std::exit(1);
  }
  unlink(path);
  return fd;
}

std::string read_text(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "startup_bench: cannot read %s\n", path);
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Contestant {
  std::vector<std::string> words;
  std::string title;
  int stdin_fd = -1;
  std::vector<double> seconds;
  std::vector<long> peak_kib;

  void run(Display* display, bool keep) {
    if (stdin_fd >= 0) lseek(stdin_fd, 0, SEEK_SET);
    const Sample sample = run_once(display, words, title, stdin_fd);
    if (!keep) return;
    seconds.push_back(sample.seconds);
    peak_kib.push_back(sample.peak_kib);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM RUNS FLOOR_SCRIPT\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[2]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "startup_bench: no display\n");
    return 1;
  }
  // wish reads its script from standard input.
  Contestant ours{{argv[1]}, "萬卷匣"};
  Contestant bare{{"/usr/bin/wish"}, "bare-wish", script_file("wm title . bare-wish\nwm geometry . 1280x800\n")};
  Contestant floor{{"/usr/bin/wish"}, "floor-wish", script_file(read_text(argv[3]))};
  Contestant* all[] = {&ours, &bare, &floor};
  // One start of each first, untimed, so all find their files in the cache
  // (and the program extracts its assets, which the floor script reads).
  for (Contestant* c : all) c->run(display, false);
  // Rounds in turns, each round starting with the next contestant.
  for (int i = 0; i < runs; ++i) {
    for (int j = 0; j < 3; ++j) all[(i + j) % 3]->run(display, true);
  }
  const double t_ours = median(ours.seconds), t_bare = median(bare.seconds), t_floor = median(floor.seconds);
  const long m_ours = median(ours.peak_kib), m_bare = median(bare.peak_kib), m_floor = median(floor.peak_kib);
  const auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()) * 1000; };
  const auto worst_mib = [](const std::vector<long>& v) { return *std::max_element(v.begin(), v.end()) / 1024.0; };
  std::printf("runs: %d, warm starts (new process, files in the page cache); medians, worst run in brackets\n", runs);
  std::printf("start to mapped main window: folioware %.1f ms [%.1f], bare wish %.1f ms [%.1f], ratio %.2f (target <= 2.2)\n",
              t_ours * 1000, worst(ours.seconds), t_bare * 1000, worst(bare.seconds), t_ours / t_bare);
  std::printf("  the same window built by a plain Tk script: %.1f ms [%.1f], %.2f of bare wish; folioware is %.2f of it"
              " (target <= 1.0)\n",
              t_floor * 1000, worst(floor.seconds), t_floor / t_bare, t_ours / t_floor);
  // VmHWM is in KiB: the figures are MiB; the target is 32 MB (10^6 bytes each).
  std::printf("peak memory (VmHWM): folioware %.1f MiB [%.1f], bare wish %.1f MiB [%.1f], plain Tk script %.1f MiB"
              " [%.1f] (target <= 32 MB, %.1f MiB)\n",
              m_ours / 1024.0, worst_mib(ours.peak_kib), m_bare / 1024.0, worst_mib(bare.peak_kib), m_floor / 1024.0,
              worst_mib(floor.peak_kib), 32e6 / 1048576.0);
  XCloseDisplay(display);
  return 0;
}
