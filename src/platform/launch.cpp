/*
 * Starts programs with posix_spawn and hands files and addresses to the desktop's default
 * application through GIO. spawn_detached prepares the child's descriptors and signal state,
 * starts it and leaves the reaping to a detached thread. The descriptors given to set_child_output
 * are shared state under a mutex and are read at each start. open_path turns its path into a URI
 * and then goes the same way as open_address; both report failures as LaunchError.
 */
#include "platform/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <string_view>
#include <thread>

#include "platform/gio_library.h"
#include "runtime/errors.h"
#include "runtime/log.h"

extern char** environ;

namespace folio::platform {

namespace {

// Waits for the child on a thread of its own, so that only this child is
// reaped and no handler for SIGCHLD takes other code's children.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    // The child is already running here, so a missing thread is logged rather than thrown and the
    // caller still gets the id.
    log_error_text(std::string("[err]cannot start the thread that waits for process ") + std::to_string(pid) + ": " +
                   e.what());
  }
}

// Owns both posix_spawn objects, so they are destroyed also when spawn_detached throws.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// GIO's functions; a library that cannot be loaded fails the opening.
const GioFunctions& desktop() {
  try {
    return gio();
  } catch (const std::runtime_error& e) {
    throw LaunchError(e.what());
  }
}

void launch_default(const char* uri) {
  GError* raw = nullptr;
  if (!desktop().g_app_info_launch_default_for_uri(uri, nullptr, &raw)) {
    // A reported error belongs to the caller; ErrorPtr frees it after its message has been copied
    // into the exception.
    ErrorPtr error(raw);
    throw LaunchError(error ? error->message : "no application handles this");
  }
}

}  // namespace

namespace {
std::mutex g_child_output_mutex;
int g_child_out = -1;
int g_child_err = -1;
}  // namespace

void set_child_output(int out_fd, int err_fd) {
  std::lock_guard lock(g_child_output_mutex);
  g_child_out = out_fd;
  g_child_err = err_fd;
}

pid_t spawn_detached(const std::string& path) {
  SpawnSetup setup;
  // Held until the child exists, so the descriptors named below stay the
  // ones in use while it starts.
  std::lock_guard lock(g_child_output_mutex);
  // File actions run in the order they are added. The copies onto 1 and 2 must come before the
  // closing from 3 up, which would otherwise close their sources.
  if (g_child_out >= 0) posix_spawn_file_actions_adddup2(&setup.actions, g_child_out, 1);
  if (g_child_err >= 0) posix_spawn_file_actions_adddup2(&setup.actions, g_child_err, 2);
  // The program's own descriptors (sockets, lock files, the display
  // connection) stay with the program.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // Blocked and ignored signals survive an exec, so without these attributes the child would start
  // with this thread's mask and the program's ignored signals.
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The kernel hands a script's own path to its interpreter as an argument.
  const std::string program = path.starts_with('-') ? "./" + path : path;
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv, environ);
  if (error != 0) throw LaunchError(runtime::errno_text(error), error);
  reap_in_background(pid);
  return pid;
}

bool is_user_executable_file(const std::string& path) noexcept {
  struct stat info {};
  // A null inside the path would end it early at c_str(), and a different file would be examined.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

bool is_native_program(const std::string& path) noexcept {
  if (!is_user_executable_file(path)) return false;
  // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO since the
  // check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[4] = {};
  ssize_t got = 0;
  // A read may give fewer bytes than asked for, so the loop runs until 4 bytes, the end of the
  // file or an error. A file of just "#!" still matches with 2.
  while (got < 4) {
    const ssize_t n = ::read(fd, head + got, sizeof head - static_cast<std::size_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  const std::string_view bytes(head, static_cast<std::size_t>(got));
  // The literal is in two pieces because E is a hex digit and would be taken into the \x7f escape.
  return bytes.starts_with("\x7f" "ELF") || bytes.starts_with("#!");
}

void open_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw LaunchError(runtime::errno_text(EINVAL), EINVAL);
  GFile* file = desktop().g_file_new_for_path(path.c_str());
  char* uri = desktop().g_file_get_uri(file);
  desktop().g_object_unref(file);
  // The URI string is the caller's to free, and the owner does that also when launch_default
  // throws.
  std::unique_ptr<char, decltype(&g_free)> owned(uri, g_free);
  launch_default(uri);
}

void open_address(const std::string& address) {
  if (address.find('\0') != std::string::npos) throw LaunchError(runtime::errno_text(EINVAL), EINVAL);
  launch_default(address.c_str());
}

}  // namespace folio::platform
