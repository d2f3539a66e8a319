#include "support/desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace folio::testing {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& body, unsigned mode) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << body;
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

int run_tool(const std::vector<std::string>& argv) {
  std::vector<std::string> words = argv;
  std::vector<char*> raw;
  for (auto& w : words) raw.push_back(w.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t start_quietly(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> raw;
  for (auto& word : argv) raw.push_back(word.data());
  raw.push_back(nullptr);
  std::vector<std::string> env_text = system_desktop_environment();
  std::vector<char*> env;
  for (std::string& item : env_text) env.push_back(item.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void end_process(pid_t pid) {
  if (pid <= 0) return;
  // Xvfb looks for a signal that came and then sleeps in the next wait, for
  // minutes: one that comes between the two is seen only when the sleep ends.
  // The signal is sent again until the process has gone, and past the wait
  // limit the process is killed.
  const auto end = std::chrono::steady_clock::now() + wait_limit();
  for (;;) {
    ::kill(pid, std::chrono::steady_clock::now() < end ? SIGTERM : SIGKILL);
    for (int look = 0; look < 10; ++look) {
      const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<pid_t> zombie_children() {
  std::vector<pid_t> found;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (state == 'Z' && ppid == self) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

std::vector<std::string> system_desktop_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view item(*e);
    if (!item.starts_with("XDG_DATA_DIRS=") && !item.starts_with("XDG_CONFIG_DIRS=")) env.emplace_back(item);
  }
  env.emplace_back("XDG_DATA_DIRS=/usr/local/share:/usr/share");
  env.emplace_back("XDG_CONFIG_DIRS=/etc/xdg");
  return env;
}

namespace {

// The folders and the handler shared by every desktop of the process.
class DesktopEnvironment {
 public:
  DesktopEnvironment() {
    const fs::path home = root_ / "home";
    const fs::path data = home / ".local/share";
    const fs::path system_data = root_ / "system-share";
    const fs::path runtime = root_ / "runtime";
    fs::create_directories(home / ".config");
    fs::create_directories(data / "applications");
    fs::create_directories(home / ".cache");
    fs::create_directories(system_data);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // The system's MIME database tells file types apart; the system's
    // applications stay out of sight.
    fs::create_directory_symlink("/usr/share/mime", system_data / "mime");

    variables_ = {{"HOME", home.string()},
                  {"XDG_CONFIG_HOME", (home / ".config").string()},
                  {"XDG_DATA_HOME", data.string()},
                  {"XDG_CACHE_HOME", (home / ".cache").string()},
                  {"XDG_DATA_DIRS", system_data.string()},
                  {"XDG_CONFIG_DIRS", (root_ / "system-config").string()},
                  {"XDG_RUNTIME_DIR", runtime.string()}};
    for (const auto& [name, value] : variables_) setenv(name.c_str(), value.c_str(), 1);
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS", "BROWSER",
                             "GIO_USE_PORTALS", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
      unsetenv(name);
    }
    check_glib_agrees();

    // The handler writes its arguments, one a line, into the record folder
    // of the desktop that stands now, and renames the file into place so
    // that a reader never sees half of it. A handler that a desktop started
    // and that runs late finds its folder gone and records nothing.
    const fs::path handler = root_ / "record-handler";
    write_file(handler,
               "#!/bin/sh\n"
               "records=$(cat \"" + target().string() + "\") || exit 0\n"
               "[ -d \"$records\" ] || exit 0\n"
               "tmp=\"$records/.$$\"\n"
               "printf '%s\\n' \"$@\" > \"$tmp\" && mv \"$tmp\" \"$records/$$\"\n",
               0755);
    write_file(data / "applications/folio-record.desktop",
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Recorder\n"
               "Exec=" + handler.string() + " %u\n"
               "MimeType=text/plain;inode/directory;x-scheme-handler/http;x-scheme-handler/https;\n");
    for (const char* type : {"text/plain", "inode/directory", "x-scheme-handler/http", "x-scheme-handler/https"}) {
      if (run_tool({"xdg-mime", "default", "folio-record.desktop", type}) != 0) {
        throw std::runtime_error(std::string("xdg-mime default failed for ") + type);
      }
    }
  }

  // Where the handler learns the record folder of the desktop that stands.
  fs::path target() const { return root_ / "records-folder"; }

  // GLib reads HOME and the XDG variables once and keeps what it read; a
  // test that asked it before the first desktop stood would open the user's
  // real applications.
  void check_glib_agrees() const {
    auto same = [this](const char* name, const char* seen) {
      if (!seen || variables_.at(name) != seen) {
        throw std::runtime_error(std::string("the hermetic desktop came too late: GLib already took ") + name +
                                 " as " + (seen ? seen : "(none)") +
                                 "; set up the desktop before anything in this process asks GIO");
      }
    };
    same("HOME", g_get_home_dir());
    same("XDG_CONFIG_HOME", g_get_user_config_dir());
    same("XDG_DATA_HOME", g_get_user_data_dir());
    same("XDG_CACHE_HOME", g_get_user_cache_dir());
    const gchar* const* system_data = g_get_system_data_dirs();
    same("XDG_DATA_DIRS", system_data && system_data[0] && !system_data[1] ? system_data[0] : nullptr);
    // A test may have pointed these elsewhere since; GLib keeps ours.
    for (const auto& [name, value] : variables_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  TempDir dir_{"folio-desktop-env"};
  const fs::path root_ = dir_.path();
  std::map<std::string, std::string> variables_;
};

DesktopEnvironment& environment() {
  static DesktopEnvironment shared;
  return shared;
}

}  // namespace

HermeticDesktop::HermeticDesktop() {
  DesktopEnvironment& shared = environment();
  shared.check_glib_agrees();
  records_ = root() / "records";
  fs::create_directories(records_);
  write_file(shared.target(), records_.string());
}

std::vector<std::vector<std::string>> HermeticDesktop::records() const {
  std::vector<std::vector<std::string>> all;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(records_, ec)) {
    if (entry.path().filename().string().starts_with(".")) continue;
    std::ifstream in(entry.path());
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    all.push_back(args);
  }
  return all;
}

std::vector<std::vector<std::string>> HermeticDesktop::wait_for_records(std::size_t count) const {
  wait_for([&] { return records().size() >= count; });
  return records();
}

}  // namespace folio::testing
