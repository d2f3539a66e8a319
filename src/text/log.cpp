/*
 * Sends the program's log text through one mutex to an installed sink or, without one, to stdout
 * and stderr. Single lines and error texts lock for one call, while a LogHold keeps the lock from
 * construction to destruction, so its writes come out as one unbroken block. The mutex is not
 * recursive: neither a thread that has a LogHold nor a sink while it runs may call the locking
 * functions here.
 */
#include "text/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

namespace folio {

namespace {

struct Log {
  std::mutex mutex;
  LogSink sink;  // while set, the log's text goes here instead of the streams
};

Log& the_log() {
  static Log log;
  return log;
}

// With the log held: `text` to the sink or to its stream, flushed.
void put(Log& log, std::string_view text, bool error) {
  if (log.sink) {
    log.sink(text, error);
    return;
  }
  std::FILE* stream = error ? stderr : stdout;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void log_line(std::string_view line) {
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  if (log.sink) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    log.sink(whole, false);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

LogHold::LogHold() { the_log().mutex.lock(); }

LogHold::~LogHold() {
  Log& log = the_log();
  if (!log.sink) std::fflush(stdout);
  log.mutex.unlock();
}

// Takes no lock, since the constructor already has it; stdout is flushed once, by the destructor.
void LogHold::write(std::string_view text) {
  Log& log = the_log();
  if (log.sink) {
    log.sink(text, false);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void log_error_text(std::string_view text) {
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  if (!text.empty() && text.back() == '\n') {
    put(log, text, true);
  } else {
    std::string whole;
    whole.reserve(text.size() + 1);
    whole.append(text).push_back('\n');
    put(log, whole, true);
  }
}

void flush_log() {
  std::lock_guard lock(the_log().mutex);
  std::fflush(stdout);
  std::fflush(stderr);
}

LogSink set_log_sink(LogSink sink) {
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  // Flushed before the switch, so earlier text is out before the new sink gets any.
  std::fflush(stdout);
  std::fflush(stderr);
  return std::exchange(log.sink, std::move(sink));
}

void reopen_missing_std_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Going upward matters because open gives the lowest free number: with 0 open and 1 closed,
    // /dev/null lands on 1 itself and needs no dup2.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

}  // namespace folio
