#include "text/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace folio {

namespace {
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void log_line(std::string_view line) {
  std::lock_guard lock(log_mutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

LogHold::LogHold() { log_mutex().lock(); }

LogHold::~LogHold() {
  std::fflush(stdout);
  log_mutex().unlock();
}

void LogHold::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void log_error_text(std::string_view text) {
  std::lock_guard lock(log_mutex());
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

void flush_log() {
  std::lock_guard lock(log_mutex());
  std::fflush(stdout);
  std::fflush(stderr);
}

void reopen_missing_std_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

}  // namespace folio
