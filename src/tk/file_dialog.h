// The toolkit's standard folder dialog, and the seam through which tests
// answer it.
#pragma once

#include <string>
#include <vector>

namespace folio::tk {

struct DirectoryRequest {
  // Each left empty leaves the toolkit's default: no title, the current
  // folder, the main window as the dialog's owner.
  std::string title;
  std::string initialdir;
  std::string parent;
};

// Shows the folder dialog and waits for it; the chosen folder, or the empty
// text when the user cancelled. UI thread only.
std::string choose_directory(const DirectoryRequest& request = {});

// The test seam: an answer scripted with answer_next() is taken by the next
// dialog, which is then not displayed ("" answers as a cancel). Every dialog
// is recorded.
namespace dialog_seam {

void answer_next(std::string folder);
// The requests of the dialogs shown so far, scripted ones included.
std::vector<DirectoryRequest> shown();
void clear();

}  // namespace dialog_seam

}  // namespace folio::tk
