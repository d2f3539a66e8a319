// Message boxes of our own, built from Tk widgets, and the seam through which
// tests see and answer them. This header includes no Tcl or Tk header, so
// logic that runs without a window can report through it.
#pragma once

#include <string>
#include <vector>

namespace folio::tk {

enum class BoxKind { info, warning, error };
enum class BoxButtons { ok, yes_no, ok_cancel };
enum class BoxAnswer { ok, yes, no, cancel };

struct BoxRequest {
  BoxKind kind = BoxKind::info;
  std::string title;
  std::string text;
  BoxButtons buttons = BoxButtons::ok;
  // Widget path of the owner window; empty for a box with no owner.
  std::string owner;
  // When set, this window takes the focus back by force once the box closed.
  std::string refocus;
  // When above 0 the box closes itself after this many milliseconds and
  // answers as its default button would.
  int timeout_ms = 0;
};

// Shows a box and waits for its answer. Re-entrant: a box opened while another
// waits neither closes nor answers the other. Callable from any thread: off
// the UI thread the caller waits until the box has closed.
BoxAnswer message_box(const BoxRequest& request);

void show_info(const std::string& title, const std::string& text, const std::string& owner = {});
void show_warning(const std::string& title, const std::string& text, const std::string& owner = {});
void show_error(const std::string& title, const std::string& text, const std::string& owner = {});
// Yes-No question (a yes/no box shows the question icon); true for Yes.
bool ask_yes_no(const std::string& title, const std::string& text, const std::string& owner = {});

// The test seam. Every box is recorded. An answer scripted with answer_next()
// is taken by the next box, which is then not displayed. Without a running
// toolkit, boxes are never displayed and take the scripted answer or else the
// default button's answer.
namespace box_seam {

struct Shown {
  BoxKind kind;
  BoxButtons buttons;
  std::string title;
  std::string text;
  std::string owner;
};

void answer_next(BoxAnswer answer);
std::vector<Shown> shown();
void clear();

// While on, a box with no scripted answer is not displayed either: it takes
// its default button's answer, as without a toolkit. For tests whose windows
// raise boxes that they only read from the record. clear() leaves it as it is.
void answer_unscripted_by_default(bool on);

// Widget paths of the boxes on screen now, the one opened last at the end.
// A box's buttons are its children named ok, yes, no and cancel, and its text
// is the label named msg (e.g. "<path>.no", "<path>.msg"). UI thread only.
std::vector<std::string> open_boxes();

}  // namespace box_seam

}  // namespace folio::tk
