// A hermetic desktop for tests that open files and addresses: a temporary
// HOME and XDG folders, and a recording handler registered with xdg-mime as
// the default application for text files, folders and web addresses.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/waits.h"

namespace folio::testing {

// Writes `body` to `path` with the given mode.
void write_file(const std::filesystem::path& path, const std::string& body, unsigned mode = 0644);

// Runs a tool found on PATH with these arguments (no shell) and returns its
// exit status, or -1 when it could not be started.
int run_tool(const std::vector<std::string>& argv);

// Starts a program found on PATH with these arguments (no shell), its
// standard streams on /dev/null and the system's desktop folders (see
// system_desktop_environment); its process id, or -1 when it could not be
// started.
pid_t start_quietly(std::vector<std::string> argv);
// Ends a program started so (SIGTERM, sent again until it has gone) and
// reaps it; nothing for -1.
void end_process(pid_t pid);

// Polls `done` until it holds or the time is up; returns its last answer.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = wait_limit());

// The children of this process that have ended and have not been reaped.
std::vector<pid_t> zombie_children();

// This process's environment with the system's XDG data and configuration
// folders, for desktop programs that a test starts (openbox, a dock): a
// hermetic desktop points those folders where such a program finds neither
// its theme nor its settings, and openbox ends without a theme.
std::vector<std::string> system_desktop_environment();

// The first desktop of a process sets HOME and the XDG variables to folders
// of its own, where a recording handler is the default application; they stay
// for the life of the process, because GLib reads them once and keeps them.
// Every desktop then gets a fresh folder (root()) and an empty record. The
// first one throws when GLib had already read other folders: it must come
// before anything in the process asks GIO about applications.
class HermeticDesktop {
 public:
  HermeticDesktop();
  HermeticDesktop(const HermeticDesktop&) = delete;
  HermeticDesktop& operator=(const HermeticDesktop&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }

  // The argument lists the handler was started with, one per start while
  // this desktop stood, in no particular order.
  std::vector<std::vector<std::string>> records() const;
  // Waits until the handler has been started `count` times.
  std::vector<std::vector<std::string>> wait_for_records(std::size_t count) const;

 private:
  TempDir dir_{"folio-desktop"};
  std::filesystem::path records_;
};

}  // namespace folio::testing
