// Runs the application object in the test process, inside a temporary
// program folder (a copy of the source tree's assets/ and, when given, a
// config.ini), and looks at its main window from the first step of its event
// loop. Needs tk::init() (TkTest) first.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/config_files.h"

namespace folio {
class Folioware;
}

namespace folio::testing {

class MainWindowRun {
 public:
  // `args` are the command-line arguments after the program name.
  explicit MainWindowRun(std::vector<std::string> args, std::optional<std::string> config_ini = std::nullopt);
  ~MainWindowRun();

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path assets() const { return dir_.path() / "assets"; }

  // Constructs the application object; `inspect` runs as the first step of
  // its event loop, after which the main window is destroyed and the
  // construction returns. False when `inspect` never ran.
  bool run(const std::function<void()>& inspect);
  // The application object: from inside `inspect` the object whose
  // constructor runs the event loop (every member is made by then), and
  // after run() the object it made.
  Folioware& app() const { return *app_; }

  // The widgets of the running main window, found through the toolkit.
  static std::string canvas();    // grid row 0 of "."
  static std::string tool_bar();  // grid row 1 of "."
  static std::vector<std::string> children(const std::string& parent);
  // Runs the event loop until every pending event and idle task is done and
  // no wallpaper is being opened.
  static void settle();

 private:
  TempDir dir_;
  std::vector<std::string> args_;
  std::unique_ptr<Folioware> app_;
};

}  // namespace folio::testing
