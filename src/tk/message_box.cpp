// Placeholder until the Tk box lands: records every box and answers it from
// the script or with its default button, without displaying anything.
#include "tk/message_box.h"

#include <deque>
#include <mutex>

namespace folio::tk {

namespace {
std::mutex g_mutex;
std::vector<box_seam::Shown> g_shown;
std::deque<BoxAnswer> g_script;

BoxAnswer default_answer(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::yes_no: return BoxAnswer::yes;
    case BoxButtons::ok_cancel: return BoxAnswer::ok;
    case BoxButtons::ok: break;
  }
  return BoxAnswer::ok;
}
}  // namespace

BoxAnswer message_box(const BoxRequest& r) {
  std::lock_guard lock(g_mutex);
  g_shown.push_back({r.kind, r.buttons, r.title, r.text, r.owner});
  if (!g_script.empty()) {
    BoxAnswer a = g_script.front();
    g_script.pop_front();
    return a;
  }
  return default_answer(r.buttons);
}

void show_info(const std::string& t, const std::string& x, const std::string& o) { message_box({BoxKind::info, t, x, BoxButtons::ok, o}); }
void show_warning(const std::string& t, const std::string& x, const std::string& o) { message_box({BoxKind::warning, t, x, BoxButtons::ok, o}); }
void show_error(const std::string& t, const std::string& x, const std::string& o) { message_box({BoxKind::error, t, x, BoxButtons::ok, o}); }
bool ask_yes_no(const std::string& t, const std::string& x, const std::string& o) {
  return message_box({BoxKind::info, t, x, BoxButtons::yes_no, o}) == BoxAnswer::yes;
}

namespace box_seam {
void answer_next(BoxAnswer a) {
  std::lock_guard lock(g_mutex);
  g_script.push_back(a);
}
std::vector<Shown> shown() {
  std::lock_guard lock(g_mutex);
  return g_shown;
}
void clear() {
  std::lock_guard lock(g_mutex);
  g_shown.clear();
  g_script.clear();
}
}  // namespace box_seam

}  // namespace folio::tk
