#include "support/system_tray.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/desktop.h"
#include "support/run_capture.h"

extern char** environ;

namespace folio::testing {

namespace {

bool selection_owned(const char* name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom selection = XInternAtom(display, name, False);
  const bool owned = XGetSelectionOwner(display, selection) != None;
  XCloseDisplay(display);
  return owned;
}

// Started with the system's desktop folders, whatever hermetic desktop this
// process set up before.
pid_t start_quietly(std::vector<std::string> words) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = system_desktop_environment();
  std::vector<char*> env;
  for (std::string& item : env_text) env.push_back(item.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(words[0] + " could not be started");
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool shown() {
  return !run_capture({"xdotool", "search", "--onlyvisible", "--name", "^Docker$"}).out.empty();
}

}  // namespace

bool SystemTray::present() { return selection_owned("_NET_SYSTEM_TRAY_S0"); }

int SystemTray::width() {
  const Captured found = run_capture({"xdotool", "search", "--name", "^Docker$", "getwindowgeometry"});
  const auto at = found.out.find("Geometry: ");
  return at == std::string::npos ? 0 : std::atoi(found.out.c_str() + at + 10);
}

SystemTray::SystemTray(int icon_size) {
  tray_ = start_quietly({"wmdocker", "-iconsize", std::to_string(icon_size)});
  if (!wait_for([] { return present(); })) {
    end(tray_);
    throw std::runtime_error("wmdocker did not take the tray selection");
  }
  // openbox comes second: it docks the windows that exist when it starts,
  // while a dock application that starts during its own start can be lost.
  window_manager_ = start_quietly({"openbox", "--sm-disable"});
  if (!wait_for([] { return selection_owned("WM_S0") && shown(); })) {
    end(window_manager_);
    end(tray_);
    throw std::runtime_error("openbox did not dock wmdocker");
  }
}

SystemTray::~SystemTray() {
  end(tray_);
  wait_for([] { return !present(); });
  end(window_manager_);
  wait_for([] { return !selection_owned("WM_S0"); });
}

}  // namespace folio::testing
