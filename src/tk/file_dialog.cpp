#include "tk/file_dialog.h"

#include <deque>
#include <mutex>
#include <optional>

#include "tk/host.h"

namespace folio::tk {

namespace {

struct DialogSeamState {
  std::mutex mutex;
  std::deque<std::string> answers;
  std::vector<dialog_seam::Shown> shown;
};

DialogSeamState& dialog_seam_state() {
  static DialogSeamState s;
  return s;
}

const char* command_of(dialog_seam::Kind kind) {
  switch (kind) {
    case dialog_seam::Kind::open_file: return "tk_getOpenFile";
    case dialog_seam::Kind::save_file: return "tk_getSaveFile";
    case dialog_seam::Kind::directory: break;
  }
  return "tk_chooseDirectory";
}

std::string show(dialog_seam::Kind kind, std::string_view parent, const FileRequest& request) {
  std::optional<std::string> scripted;
  {
    DialogSeamState& s = dialog_seam_state();
    std::lock_guard lock(s.mutex);
    s.shown.push_back({kind, std::string(parent), request});
    if (!s.answers.empty()) {
      scripted = std::move(s.answers.front());
      s.answers.pop_front();
    }
  }
  if (scripted) return *scripted;
  std::vector<Obj> words{command_of(kind)};
  const auto option = [&words](const char* name, const std::string& value) {
    if (value.empty()) return;
    words.emplace_back(name);
    words.emplace_back(value);
  };
  option("-title", request.title);
  option("-initialdir", request.initialdir);
  // Tk makes the dialog a child of the parent's toplevel, transient for it
  // and centred over it, and gives it the focus and the grab.
  option("-parent", window_exists(parent) ? call({"winfo", "toplevel", Obj(parent)}).str() : std::string("."));
  if (kind == dialog_seam::Kind::save_file) option("-defaultextension", request.defaultextension);
  return call(words).str();
}

}  // namespace

std::string choose_directory(std::string_view parent, const DirectoryRequest& request) {
  return show(dialog_seam::Kind::directory, parent, {request.title, request.initialdir, {}});
}

std::string ask_open_file(std::string_view parent, const FileRequest& request) {
  return show(dialog_seam::Kind::open_file, parent, request);
}

std::string ask_save_file(std::string_view parent, const FileRequest& request) {
  return show(dialog_seam::Kind::save_file, parent, request);
}

namespace dialog_seam {

void answer_next(std::string path) {
  std::lock_guard lock(dialog_seam_state().mutex);
  dialog_seam_state().answers.push_back(std::move(path));
}

std::vector<Shown> shown() {
  std::lock_guard lock(dialog_seam_state().mutex);
  return dialog_seam_state().shown;
}

void clear() {
  std::lock_guard lock(dialog_seam_state().mutex);
  dialog_seam_state().answers.clear();
  dialog_seam_state().shown.clear();
}

}  // namespace dialog_seam

}  // namespace folio::tk
