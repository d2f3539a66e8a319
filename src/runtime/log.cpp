#include "runtime/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace folio {

namespace {

// The most a batch gathers before it writes.
constexpr std::size_t kMostGathered = 64 * 1024;

// What one thread's batches have gathered. In the log's list from the
// thread's first gathered line to the thread's end.
struct Gathered {
  std::mutex mutex;  // the thread appends; a flush of the log may take the text
  std::string text;
  int depth = 0;        // batches alive on the thread; the thread's own
  bool listed = false;  // the thread's own
  ~Gathered();
  bool holds_text() {
    std::lock_guard lock(mutex);
    return !text.empty();
  }
};

thread_local Gathered t_gathered;

struct Log {
  std::mutex mutex;
  LogSink sink;  // while set, the log's text goes here instead of the streams
  std::vector<Gathered*> gathering;  // threads that have gathered lines
};

// Never destroyed: detached threads may log, and end, while the process
// exits.
Log& the_log() {
  static Log& log = *new Log;
  return log;
}

Gathered::~Gathered() {
  if (!listed) return;
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  log.gathering.erase(std::find(log.gathering.begin(), log.gathering.end(), this));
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

// With the log held: what `g` has gathered, written and taken out.
void write_gathered(Log& log, Gathered& g) {
  std::lock_guard lock(g.mutex);
  if (g.text.empty()) return;
  put(log, g.text, false);
  g.text.clear();
}

// With the log held: every thread's gathered lines, written.
void write_all_gathered(Log& log) {
  for (Gathered* g : log.gathering) write_gathered(log, *g);
}

// A line gathered by this thread's batch.
void gather(std::string_view line) {
  Gathered& g = t_gathered;
  bool full;
  {
    std::lock_guard lock(g.mutex);
    g.text.append(line).push_back('\n');
    full = g.text.size() >= kMostGathered;
  }
  if (g.listed && !full) return;
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  if (!g.listed) {
    log.gathering.push_back(&g);
    g.listed = true;
  }
  if (full) write_gathered(log, g);
}

}  // namespace

void log_line(std::string_view line) {
  if (t_gathered.depth > 0) {
    gather(line);
    return;
  }
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  if (log.sink) {
    thread_local std::string whole;
    whole.assign(line).push_back('\n');
    log.sink(whole, false);
    if (whole.capacity() > kMostGathered) std::string().swap(whole);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

LogHold::LogHold() {
  Log& log = the_log();
  log.mutex.lock();
  if (t_gathered.depth > 0) write_gathered(log, t_gathered);
}

LogHold::~LogHold() {
  Log& log = the_log();
  if (!log.sink) std::fflush(stdout);
  log.mutex.unlock();
}

void LogHold::write(std::string_view text) {
  Log& log = the_log();
  if (log.sink) {
    log.sink(text, false);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

LogBatch::LogBatch(bool gather) : gather_(gather) {
  if (gather_) ++t_gathered.depth;
}

LogBatch::~LogBatch() {
  if (!gather_) return;
  Gathered& g = t_gathered;
  if (--g.depth > 0) return;
  try {
    write();
  } catch (...) {
    // A sink that fails loses this text, as it would a line.
    std::lock_guard lock(g.mutex);
    g.text.clear();
  }
}

void LogBatch::write() {
  Gathered& g = t_gathered;
  if (!g.holds_text()) return;
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  write_gathered(log, g);
}

void log_error_text(std::string_view text) {
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  if (t_gathered.depth > 0) write_gathered(log, t_gathered);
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
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  write_all_gathered(log);
  std::fflush(stdout);
  std::fflush(stderr);
}

LogSink set_log_sink(LogSink sink) {
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  // Lines gathered before go where lines went before.
  write_all_gathered(log);
  std::fflush(stdout);
  std::fflush(stderr);
  return std::exchange(log.sink, std::move(sink));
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
