/*
 * Turns an argument vector into a child process and collects its end. Both entry points share one
 * start step that reports failure as an errno value, which one stores in its outcome and the other
 * throws. The waiting one then watches the child until a deadline and kills it if it is still
 * running, while the other leaves the reaping to a detached thread.
 */
#include "platform/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace folio::platform {

namespace {

std::string errno_text(int error) { return "[Errno " + std::to_string(error) + "] " + std::strerror(error); }

// Starts the program; returns the error number of a failed start.
int start(const std::vector<std::string>& argv, pid_t& pid) {
  if (argv.empty()) return EINVAL;
  // posix_spawnp takes non-const char pointers, so they point into this copy, which must stay
  // unchanged until the call returns.
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) {
    // A C string ends at its first NUL, so a word with one inside would reach the program cut
    // short.
    if (word.find('\0') != std::string::npos) return EINVAL;
    pointers.push_back(word.data());
  }
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  // A blocked or ignored signal stays so across exec; the child therefore gets an empty mask and
  // default actions.
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int error = posix_spawnp(&pid, pointers[0], &actions, &attr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return error;
}

// Waits for `pid` at most `timeout`; true when it ended (and was reaped).
bool wait_for(pid_t pid, std::chrono::milliseconds timeout, int& status) {
  // A pidfd turns readable when the process ends, so poll wakes at once. Without one, the loop
  // looks again after 10 ms at most.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Asked before the deadline is tested, so a child that has already ended is reaped even with a
    // zero timeout.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return true;
}

}  // namespace

ProcessOutcome run_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ProcessOutcome outcome;
  pid_t pid = 0;
  if (const int error = start(argv, pid); error != 0) {
    outcome.error = errno_text(error);
    return outcome;
  }
  outcome.started = true;
  int status = 0;
  if (!wait_for(pid, timeout, status)) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.timed_out = true;
    return outcome;
  }
  // A child ended by a signal fails this test and keeps the default of -1.
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  return outcome;
}

pid_t spawn_arguments(const std::vector<std::string>& argv) {
  pid_t pid = 0;
  if (const int error = start(argv, pid); error != 0) throw std::system_error(error, std::generic_category(), argv.empty() ? "" : argv[0]);
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace folio::platform
