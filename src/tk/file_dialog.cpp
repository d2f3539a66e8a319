#include "tk/file_dialog.h"

#include <deque>
#include <mutex>
#include <optional>

#include "tk/focus_back.h"
#include "tk/host.h"
#include "tk/window.h"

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

// The name Tk gives the dialog under its parent.
const char* dialog_name(dialog_seam::Kind kind) {
  return kind == dialog_seam::Kind::directory ? "__tk_choosedir" : "__tk_filedialog";
}

// The entry of one of Tk's file dialogs.
std::string dialog_entry(const std::string& dialog) { return dialog + ".contents.f2.ent"; }

// Tk's file dialogs keep the keyboard in their entry: when the dialog
// window itself is given the keyboard (by the window manager, or by the
// program bringing the dialog forward, possibly before the entry is on the
// screen), it goes on to the entry, which takes it once it is on the screen.
// The classes' binding, made once for the interpreter.
void pass_the_keyboard_on_to_the_entry() {
  for (const char* cls : {"TkChooseDir", "TkFDialog"}) {
    if (!call({"bind", cls, "<FocusIn>"}).str().empty()) continue;
    const std::string pass_on = command([](Args args) {
      const std::string dialog = args[1].str();
      if (call({"focus"}).str() == dialog && window_exists(dialog_entry(dialog))) call({"focus", dialog_entry(dialog)});
      return Obj();
    });
    call({"bind", cls, "<FocusIn>", Obj::list({pass_on, "%W"})});
  }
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
  const std::string owner = window_exists(parent) ? call({"winfo", "toplevel", Obj(parent)}).str() : std::string(".");
  option("-parent", owner);
  if (kind == dialog_seam::Kind::save_file) option("-defaultextension", request.defaultextension);
  // Tk's dialog asks for the keyboard for its entry, to be given once the
  // entry is on the screen and only if the program has the keyboard then.
  // Without a window manager the program has it while the pointer is over
  // one of its windows, and the dialog's own grab counts as the pointer
  // leaving it: the keys typed next would go nowhere. A dialog opened while
  // the user works in the program takes the keyboard for its entry by force,
  // once it holds the grab (a step of the dialog's own wait).
  pass_the_keyboard_on_to_the_entry();
  const KeyboardWait wait;
  if (!call({"focus"}).str().empty()) {
    const std::string dialog = (owner == "." ? std::string() : owner) + "." + dialog_name(kind);
    after(0, [dialog] {
      const std::vector<Obj> grabs = call({"grab", "current"}).to_list();
      if (window_exists(dialog_entry(dialog)) && !grabs.empty() && grabs.front().str() == dialog) {
        call({"focus", "-force", dialog_entry(dialog)});
      }
    });
  }
  const std::string chosen = call(words).str();
  // Tk gives the keyboard back to the widget that had it before; when a
  // window that came up while the dialog was open covers that widget's
  // window now, the window on top takes it instead.
  const std::string focus = call({"focus"}).str();
  if (const std::string back = keyboard_back_to(focus); !back.empty() && back != focus) call({"focus", back});
  return chosen;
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
