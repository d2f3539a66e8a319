// The program's log as a test reads it while the program runs: while a
// record lives, the log's text goes to it instead of the standard streams,
// so that a test can wait for a line that another thread logs.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/log.h"

namespace folio::testing {

class LogRecord {
 public:
  LogRecord() {
    former_ = set_log_sink([this](std::string_view text, bool) {
      std::lock_guard lock(mutex_);
      text_ += text;
    });
  }
  // Puts back where the log went before.
  ~LogRecord() { set_log_sink(std::move(former_)); }
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;

  // Everything logged so far, in the order it was written.
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // How often `part` occurs in it.
  std::size_t count(std::string_view part) const {
    const std::string all = text();
    std::size_t n = 0;
    for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + part.size())) ++n;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  LogSink former_;
};

}  // namespace folio::testing
