// Capture of everything the process writes to standard output and standard
// error, from every thread, into a Tk text widget.
//
// Descriptors 1 and 2 are pointed at one pipe, so C, C++ and Tcl writes and
// the writes of any library land there, in the order they were made. A reader
// thread drains the pipe and hands the text to the UI thread; all text that
// arrived by the time the UI thread gets to it goes into the text widget in
// one insert (the widget is made editable for it and read-only again after).
// When the widget is destroyed the former descriptors are put back, and text
// that had not reached the widget yet goes to the former standard output.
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
