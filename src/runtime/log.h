// The program's log: whole lines on standard output.
#pragma once

#include <functional>
#include <string_view>

namespace folio {

// Writes `line` and a line end to standard output as one unit, so lines from
// different threads never interleave, and flushes it.
void log_line(std::string_view line);

// Holds the log while it lives, so that text written through it reaches
// standard output as one unit however many pieces it comes in; flushes at
// its end. Lines of other threads wait meanwhile, and this thread must not
// call the functions above while it holds one.
class LogHold {
 public:
  LogHold();
  ~LogHold();
  LogHold(const LogHold&) = delete;
  LogHold& operator=(const LogHold&) = delete;
  void write(std::string_view text);
};

// Gathers the lines that this thread logs with log_line while it lives and
// writes them as one unit: at write(), at its end, and whenever 64 KiB have
// gathered. Lines of other threads then wait once per batch rather than once
// per line, and whatever takes the log's text gets it in larger pieces. The
// thread's own order is kept: LogHold and log_error_text on this thread write
// what was gathered first, and flush_log (as the process ends) writes what
// every thread has gathered. Text that the thread writes to the standard
// descriptors by other means would overtake the gathered lines, so a batch
// suits a stretch of work that only logs. A batch made while another lives on
// the thread joins it: the outermost one writes at its end.
class LogBatch {
 public:
  // `gather` false makes a batch that does nothing.
  explicit LogBatch(bool gather = true);
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;
  // Writes what this thread's batches have gathered so far.
  static void write();

 private:
  bool gather_;
};

// Writes a whole text to standard error under the same lock (tracebacks).
void log_error_text(std::string_view text);

// Writes what every thread has gathered in a LogBatch, and flushes standard
// output and standard error.
void flush_log();

// Where the log's text goes instead of the standard streams while something
// captures them: called from the writing thread with the log held, with a
// line and its line end, a piece of a held text, or a text for standard
// error, and whether it was meant for standard error. It must not write to
// the log itself.
using LogSink = std::function<void(std::string_view text, bool error)>;

// Sends the log to `sink` from now on (an empty one puts the standard streams
// back, flushed first) and returns the sink it replaces.
LogSink set_log_sink(LogSink sink);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is not
// open, so that later writes never fail and no file the program opens takes
// one of those numbers. Called first thing at start.
void reopen_missing_std_streams();

}  // namespace folio
