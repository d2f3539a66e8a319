// The debug window: a top-level window whose read-only text box shows
// everything the process writes to standard output and standard error from
// the moment it is built, with a button that ends the program and one that
// saves the text. Made at most once per process and only hidden when closed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "diagnostics/output_capture.h"
#include "tk/window.h"
#include "txe.h"

namespace folio {

class KDebugWindow {
 public:
  // Builds the window as a child of `folioware_window` (the main window),
  // switches the capture on and shows the window. The window's textures come
  // from `root_dir` (the program folder); a missing asset throws
  // AssetMissingError before any window is made. A window icon that cannot be
  // read is logged and the window goes on without it.
  // UI thread only.
  KDebugWindow(const std::string& folioware_window, const std::filesystem::path& root_dir);

  // The top-level window.
  const std::string& window() const { return window_.path(); }

  Textures textures;
  std::string stdout_record_box;  // the text box
  std::string scrollbar;
  // "強制關閉": destroys the main window and ends the process with status 1.
  std::string kill_all_btn;
  // "轉存輸出": asks for a file with the save dialog and writes the captured
  // text to it as UTF-8, each line ended by CR LF; nothing when cancelled.
  std::string save_stdout_btn;
  std::string folioware_window;  // the main window

  // Switches the capture on; called once, by the constructor.
  void redirect_stdout();

 private:
  tk::Toplevel window_;
  std::unique_ptr<diagnostics::OutputCapture> capture_;
};

// The application's open_debug_window: with a debug window, shows it again
// through a UI-thread step and returns at once (any thread); without one,
// writes "[warn]未設定debug-mode時不應調用open_debug_window，已忽略操作".
void open_debug_window(const KDebugWindow* debug_window);

}  // namespace folio
