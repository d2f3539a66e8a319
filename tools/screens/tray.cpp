// The tray icon and its menu in an XEmbed system tray: wmdocker in the dock
// of openbox, the application object run as the program runs in the
// background, and the menu opened by a right click on the icon.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/folioware.h"
#include "app/program.h"
#include "screens.h"
#include "tk/host.h"

// Starts a tray and a window manager as child processes, then runs the application in this process
// and drives it from callbacks on its event loop. Before the application exists, waiting is done
// by blocking on X selections; afterwards it is done with Tk timers, so the icon and menu can go
// on handling events. The callbacks form a chain: icon docked, pause, right click, menu mapped,
// capture.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The words are taken by value because argv points into their writable buffers, which must last
// until the spawn. With `wait` set, the call returns only after the program has ended; its exit
// status is not looked at.
void start(std::vector<std::string> words, bool wait) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The program is looked up on PATH and inherits this process's environment, including variables
  // unset earlier.
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error(words[0] + " could not be started");
  }
  posix_spawn_file_actions_destroy(&actions);
  if (wait) ::waitpid(pid, nullptr, 0);
}

// Opens a connection of its own for each look, so it works before Tk has one. A display that can't
// be opened counts as not owned, and the caller tries again.
bool selection_owned(const char* name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, name, False)) != None;
  XCloseDisplay(display);
  return owned;
}

// The deadline is checked only after a failed look, so there is at least one try, then one about
// every 20 ms for ten seconds.
void wait_for_selection(const char* name) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!selection_owned(name)) {
    if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error(std::string("no owner of ") + name);
    std::this_thread::sleep_for(20ms);
  }
}

// Runs `then` on the UI thread once `ready` holds, looking every 100 ms.
void when(std::function<bool()> ready, std::function<void()> then) {
  if (ready()) {
    then();
    return;
  }
  // Both functions are copied into the timer command because this call returns before it fires.
  // Control goes back to the event loop between looks.
  folio::tk::call({"after", 100, folio::tk::command([ready, then] { when(ready, then); })});
}

// Looks only at direct children of the main window and gives an empty string if none matches,
// which callers test while they wait.
std::string child_of_class(const std::string& kind) {
  for (const auto& child : folio::tk::call({"winfo", "children", "."}).to_list()) {
    if (folio::tk::call({"winfo", "class", child}).str() == kind) return child.str();
  }
  return {};
}

}  // namespace

FOLIO_SCREEN(tray_menu, "the tray icon in an XEmbed tray (wmdocker under openbox) with its menu open") {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  // The tray first: openbox docks the dock applications that exist when it starts.
  start({"wmdocker", "-iconsize", "24"}, false);
  // A tray claims this selection for screen 0 when it is ready to take icons; a window manager
  // claims WM_S0 in the same way.
  wait_for_selection("_NET_SYSTEM_TRAY_S0");
  start({"openbox", "--sm-disable"}, false);
  wait_for_selection("WM_S0");
  std::this_thread::sleep_for(500ms);

  const fs::path root = fs::temp_directory_path() / "folioware-screens-tray";
  // Clears what an earlier run left. The old assets link is removed as a link, so the source
  // tree's pictures stay untouched.
  fs::remove_all(root);
  fs::create_directories(root);
  fs::create_directory_symlink(context.source_dir / "assets", root / "assets");
  folio::app::set_program_folder(root);
  std::vector<std::string> words{(root / "folioware").string(), "--background"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  folio::app::set_command_line(static_cast<int>(words.size()), argv.data());

  // Queued before the application is constructed, because the constructor runs the event loop and
  // the code after it has to wait until that ends.
  folio::tk::post([&context] {
    when(
        [] {
          const std::string icon = child_of_class("TrayIcon");
          return !icon.empty() && folio::tk::call({icon, "docked"}).to_bool();
        },
        [&context] {
          // Let the tray grow around the icon, then click it.
          folio::tk::call({"after", 800, folio::tk::command([&context] {
                             const std::string icon = child_of_class("TrayIcon");
                             const auto box = folio::tk::call({icon, "bbox"}).to_list();
                             // The box holds left, top, right and bottom, so the middle is half
                             // the sum: edges at 1240 and 1264 give 1252.
                             const int x = (box[0].to_int() + box[2].to_int()) / 2;
                             const int y = (box[1].to_int() + box[3].to_int()) / 2;
                             // Waits for xdotool to end, so the click has been sent before the
                             // search for the menu begins.
                             start({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "3"}, true);
                             when(
                                 [] {
                                   const std::string menu = child_of_class("Menu");
                                   return !menu.empty() && folio::tk::call({"winfo", "ismapped", menu}).to_bool();
                                 },
                                 [&context] {
                                   const std::string menu = child_of_class("Menu");
                                   const int right = folio::tk::call({"winfo", "rootx", menu}).to_int() +
                                                     folio::tk::call({"winfo", "width", menu}).to_int();
                                   const int bottom = folio::tk::call({"winfo", "rooty", menu}).to_int() +
                                                      folio::tk::call({"winfo", "height", menu}).to_int();
                                   // The area starts at the screen's corner and ends 16 pixels
                                   // beyond the menu's far edges: a menu at x 1000 that is 180
                                   // wide gives 1196.
                                   context.capture_and_exit("root:0,0," + std::to_string(right + 16) + "," +
                                                            std::to_string(bottom + 16));
                                 });
                           })});
        });
  });
  folio::Folioware application;
  throw std::runtime_error("the main window was closed before the tray was captured");
}
