// End-to-end helpers: a program folder in a temporary folder with a copy of
// the built program, processes started from it with their standard streams
// in files, and a Tk driver that looks into the running program's windows
// through Tk's send (fixed words only) to read and answer its boxes.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/waits.h"

namespace folio::testing {

// A staged program folder: the executable and build/assets_info.json.
class ProgramFolder {
 public:
  ProgramFolder();

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path exe() const { return dir() / "folioware"; }
  std::filesystem::path assets() const { return dir() / "assets"; }
  std::filesystem::path store() const { return dir() / "build" / "assets_info.json"; }

 private:
  TempDir dir_{"folio-e2e"};
};

// A started program. Its standard output and error go to files.
class ProgramRun {
 public:
  ProgramRun(const std::filesystem::path& exe, const std::vector<std::string>& args,
      const std::filesystem::path& cwd = "/");
  ~ProgramRun();  // kills the process if it still runs
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the process ended within `timeout`; none otherwise
  // (or when a signal ended it).
  std::optional<int> wait(std::chrono::milliseconds timeout = wait_limit());
  bool running();
  void kill(int signal);
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::filesystem::path out_;
  std::filesystem::path err_;
};

// A box of the running program as its Tk windows show it.
struct ShownBox {
  std::string path;
  std::string title;
  std::string text;
};

// Drives another Tk application on the same display. Needs tk::init().
class TkDriver {
 public:
  // Waits for an application whose name begins with "folioware" and that
  // belongs to `pid` (its Tk application name, looked up by the process's
  // own report of its pid). An application that does not answer within
  // wait_limit() fails the test, as with send().
  static std::optional<TkDriver> attach(pid_t pid, std::chrono::milliseconds timeout = wait_limit());

  // How long any one send may wait for its answer (wait_limit() unless set).
  // A program that does not answer in time fails the test: its connection
  // to the display is closed, which ends it, and the send throws.
  void set_send_limit(std::chrono::milliseconds limit) { send_limit_ = limit; }

  // The words, evaluated by the program; its result, or TclError.
  std::string send(const std::vector<std::string>& words) const;
  // The message boxes on screen now.
  std::vector<ShownBox> boxes() const;
  // Waits for a box titled `title`; none when it did not come in time.
  std::optional<ShownBox> wait_box(const std::string& title, std::chrono::milliseconds timeout = wait_limit()) const;
  // Presses a button of a box ("ok", "yes", "no", "cancel").
  void press(const ShownBox& box, const std::string& button) const;
  // True once the main window is mapped.
  bool main_window_mapped() const;

  const std::string& name() const { return name_; }

 private:
  explicit TkDriver(std::string name) : name_(std::move(name)) {}
  std::string name_;
  std::chrono::milliseconds send_limit_ = wait_limit();
};

// Keeps the toolkit serving events until `done` or `timeout`; true when done.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = wait_limit());

// A test that drives the built program from a program folder of its own,
// whose asset store is the one the build made, through a toolkit of its own.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<ProgramFolder> folder_;
  std::optional<TkDriver> driver_;
};

}  // namespace folio::testing
