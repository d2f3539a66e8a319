// Capture of everything the process writes to standard output and standard
// error, from every thread, into a Tk text widget.
//
// The program's own log (runtime/log.h) hands its lines to the capture directly.
// Descriptors 1 and 2 are pointed at one pipe, so the writes of the toolkit,
// of libraries and of C and C++ streams land there too; a reader thread drains
// the pipe, and a log line first takes in what the pipe holds, so one
// thread's text keeps the order it was written in. The UI thread is handed
// the text: all that arrived by the time it gets to it goes into the text
// widget in one insert (the widget is made editable for it and read-only
// again after). When the widget is destroyed the log and the former
// descriptors are put back, and text that had not reached the widget yet goes
// to the former standard output.
#pragma once

#include <memory>
#include <string>

namespace folio::diagnostics {

struct CaptureState;

class OutputCapture {
 public:
  // Starts capturing into `text_box`. The text is held back until ready() is
  // called, so that the widget's own first text comes first. The capture
  // lasts while the widget exists, whatever becomes of this handle. UI thread
  // only; throws std::system_error when the pipe cannot be made.
  explicit OutputCapture(const std::string& text_box);

  // Lets the captured text into the widget. UI thread only.
  void ready();

 private:
  std::shared_ptr<CaptureState> state_;
};

}  // namespace folio::diagnostics
