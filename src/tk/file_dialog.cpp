#include "tk/file_dialog.h"

#include <deque>
#include <mutex>
#include <optional>

#include "tk/host.h"

namespace folio::tk {

namespace {

struct Seam {
  std::mutex mutex;
  std::deque<std::string> answers;
  std::vector<DirectoryRequest> shown;
};

Seam& seam() {
  static Seam s;
  return s;
}

}  // namespace

std::string choose_directory(const DirectoryRequest& request) {
  std::optional<std::string> scripted;
  {
    Seam& s = seam();
    std::lock_guard lock(s.mutex);
    s.shown.push_back(request);
    if (!s.answers.empty()) {
      scripted = std::move(s.answers.front());
      s.answers.pop_front();
    }
  }
  if (scripted) return *scripted;
  std::vector<Obj> words{"tk_chooseDirectory"};
  if (!request.title.empty()) {
    words.emplace_back("-title");
    words.emplace_back(request.title);
  }
  if (!request.initialdir.empty()) {
    words.emplace_back("-initialdir");
    words.emplace_back(request.initialdir);
  }
  if (!request.parent.empty()) {
    words.emplace_back("-parent");
    words.emplace_back(request.parent);
  }
  return call(words).str();
}

namespace dialog_seam {

void answer_next(std::string folder) {
  std::lock_guard lock(seam().mutex);
  seam().answers.push_back(std::move(folder));
}

std::vector<DirectoryRequest> shown() {
  std::lock_guard lock(seam().mutex);
  return seam().shown;
}

void clear() {
  std::lock_guard lock(seam().mutex);
  seam().answers.clear();
  seam().shown.clear();
}

}  // namespace dialog_seam

}  // namespace folio::tk
