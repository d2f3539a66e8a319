// The application object: one per process. Its constructor builds the main
// window and the shared state in a fixed order and ends by running the
// program (`main` returns when the event loop ends). Every subsystem reaches
// the shared state through its members.
//
// Every method is defined in src/app/: the constructor in folioware.cpp, the
// command line in arguments_parser.cpp, the config.ini writers and reader in
// config_methods.cpp, `main` and the window life cycle in main_window.cpp,
// FunctionManager and ToolBar in function_manager.* and tool_bar.*, the
// tray, the command port and the start-up entry in background_program.cpp,
// the schedule thread and its rewriters in schedule_methods.cpp, and the
// entries to the feature windows in windows.cpp. The feature folders know
// nothing of this object: their windows and functions take what they need as
// parameters, which these methods fill from the members.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/arguments.h"
#include "config/auto_open_list.h"
#include "platform/threads.h"

namespace folio {

class Textures;
class Themes;
class KDebugWindow;
class OpenBook;
namespace background {
class CommandPortStop;
class FiredSchedules;
struct ScheduleDisplay;
class ScheduleThread;
}  // namespace background
namespace config {
struct NewLine;
}
namespace jobs {
class TreeJob;
}
namespace platform {
class TrayIcon;
class TrayLoop;
}  // namespace platform
namespace testing {
struct FoliowareInternals;
}

class Folioware {
 public:
  class FunctionManager;
  class ToolBar;

  // Runs the whole program; returns when the main window's event loop has
  // ended. Every failure escapes to the caller.
  Folioware();
  // Defined in src/app/folioware.cpp, where every class the members point to
  // is complete.
  ~Folioware();
  Folioware(const Folioware&) = delete;
  Folioware& operator=(const Folioware&) = delete;

  // ---- members, in the order the constructor makes them. Those that only
  // this object's own methods use are private; every member keeps its place
  // in this order, which is also the order they are destroyed in (backwards).
  std::string window;  // the Tk root window "."
  std::unique_ptr<Textures> textures;
  std::unique_ptr<Themes> themes;
  bool debug_mode = false;
  bool start_background_only = false;  // true with "--background"; set at the start, read by nothing
  bool no_background = false;
  std::optional<app::Arguments> args;
  std::unique_ptr<KDebugWindow> debug_window;  // empty unless debug mode created it
  std::vector<std::string> btn_list;  // the function buttons' widget paths, in creation order
  std::unique_ptr<ToolBar> tool_bar;
  std::unique_ptr<background::ScheduleThread> schedule_thread;
  platform::Event stop_schedule_thread_flag;

 private:
  // What the schedules opened in the last minute, kept across restarts of
  // the schedule thread.
  std::shared_ptr<background::FiredSchedules> fired_schedules;

 public:
  config::AutoOpenList auto_open_list;  // the schedule texts of the last parse
  std::unique_ptr<folio::OpenBook> OpenBook;
  std::unique_ptr<FunctionManager> fmr;
  bool demo_mode = false;  // set to false at the start, never changed, read by nothing

  // ---- members that operations set later
 private:
  std::mutex schedule_thread_mutex;  // held while the schedule thread is started or replaced
  std::unique_ptr<platform::DaemonThread> command_port_thread;  // made by initialize_all_tray
  std::shared_ptr<platform::TrayLoop> tray_loop;                // made by initialize_all_tray
  std::unique_ptr<platform::DaemonThread> tray_thread;          // made by initialize_all_tray

 public:
  std::unique_ptr<platform::TrayIcon> folioware_tray;  // set by the tray thread

 private:
  std::shared_ptr<background::CommandPortStop> command_port_stop;

 public:
  std::optional<std::string> config_parer_logs;  // the last configuration parse's error report

  // ---- command line (arguments_parser.cpp)
  void arguments_parser();

  // ---- config.ini writers (config_methods.cpp)
  // Throws config::UnreadableLine for a line that would not read back as meant.
  void write_new_line_to_config(const config::NewLine& new_line);
  bool delete_match_line_in_config(std::string_view startswith_string, bool delete_only_once = false,
                                   bool compare_from_end_to_start = false);
  bool config_updater();
  void create_config();
  void clean_config(const std::string& window_path);

  // ---- config.ini reader (config_methods.cpp)
  // Rebuilds the books and schedule texts and sets the theme values that the
  // file names; with alerts unless `no_alert`, which belong to the window
  // `alert_owner` (the window whose change the parse follows).
  void config_parser(bool no_alert = false, const std::string& alert_owner = ".");
  // Parses with alerts when `alert`, then confirms and gives `window` the focus.
  void refresh_config(const std::string& window, bool alert = true);

  // ---- debug window (windows.cpp)
  // Shows the debug window when there is one; otherwise logs a warning.
  void open_debug_window();

  // ---- main window (main_window.cpp)
  void main();
  // Shows the main window again; any thread, always through the UI-thread
  // queue, returning before it is shown.
  void show_window();
  // Hides the main window (the close handler while the background runs).
  void close_window();
  // Destroys the main window, which ends the event loop; any thread.
  void delete_window();
  // Destroys the main window and ends the process with status 0; any thread
  // (off the UI thread it hands the steps over and returns).
  void quit_folioware();
  // Asks for a dark title bar on a toplevel; false when it cannot be set.
  static bool set_dark_window(const std::string& toplevel);

  // ---- background program (background_program.cpp, schedule_methods.cpp)
  // Starts the tray thread, the schedule thread and the command-port thread,
  // in that order, unless no_background (UI thread, once).
  void initialize_all_tray();
  // The tray thread's body: hands the close binding (the close box hides the
  // main window) to the UI thread, builds the tray menu and icon and runs the
  // icon's loop, which calls the menu's actions, until the tray stops.
  void folioware_tray_main();
  // The command-port thread's body: serves 127.0.0.1:1216 until "stop".
  void folioware_socket_server();
  // Writes the start-up entry that starts the program with "--background"
  // at log-in, between the two boxes; `window` takes the focus back (UI
  // thread). A failure to write propagates.
  void add_folioware_to_background_program(const std::string& window);
  // Maps the network folder `path` to the first drive letter that the
  // `net` command accepts, with a notice before and a box after; the box
  // belongs to `window` (the window that asked) while it exists. Any thread:
  // it waits for its boxes, and it reaches nothing of the application object.
  static void mount_network_drive(const std::string& path, const std::string& window = {});
  // True when the program runs with the rights of the superuser.
  static bool is_admin();
  // Starts the program file again through pkexec with the same arguments,
  // then destroys the main window, which ends this program.
  void elevator();
  // A new schedule thread running schedule_main, not started; stores nothing.
  std::unique_ptr<background::ScheduleThread> create_schedule_thread();
  // The schedule thread's body: takes auto_open_list once, then passes once
  // a second until the shared stop event or its own says stop.
  void schedule_main(const platform::Event& own_stop);
  // Stops the schedule thread and starts a new one after a second; blocks
  // the caller for that second. Any thread but the schedule thread.
  void reset_schedule_thread();
  // The two display texts of a schedule text (background/core/schedule_line.h).
  static background::ScheduleDisplay schedule_data_parser(std::string_view schedule_data);
  // Put a new line, or a new book, in the place of the schedule line whose
  // text is the given schedule text, then parse config.ini with alerts, which
  // belong to the window `alert_owner` (the schedule editor that asked).
  // False, touching nothing, when the text is no schedule; read and write
  // failures are thrown (UI thread). `found_line`, when given, tells whether
  // a line held the schedule text.
  bool update_schedule_date_to_config(std::string_view schedule_data, std::string_view new_schedule_data,
                                      bool* found_line = nullptr, const std::string& alert_owner = ".");
  bool update_schedule_date_target_book_to_config(std::string_view old_schedule_data, std::string_view new_book_name,
                                                  bool* found_line = nullptr, const std::string& alert_owner = ".");

  // ---- feature windows (windows.cpp)
  // Builds a new book-management window and returns (UI thread).
  void edit_book();

  // Builds a new schedule editor and returns (UI thread); closing it
  // restarts the schedule thread.
  void schedule_editor_window();

  // Builds a new search window and returns (UI thread).
  void fsu_search_book();

  // Builds a new caching window and returns (UI thread).
  void cache_book();
  // Makes the folder named after the last component of `source_folder`
  // inside `cache_folder` (with missing parents), packs a waiting label into
  // `window_path` and destroys that window; copies nothing, and nothing in
  // the program calls it (UI thread). A failure to make the folder escapes.
  void do_cache(const std::string& source_folder, const std::string& cache_folder, const std::string& window_path);

  // Each builds a new window and returns (UI thread).
  void settings_window();
  void about_window();
  // Puts the wallpaper, the background colour and the option colour back to
  // their defaults and repaints the main window; the tool-bar colour stays
  // (UI thread).
  void restore_fmr_themes();

 private:
  // Tests look at the threads through tests/support/folioware_internals.h.
  friend struct testing::FoliowareInternals;

  // Runs reset_schedule_thread on a thread of its own, so the caller (the
  // UI thread) does not wait out its second, then `done` on that thread.
  void reset_schedule_thread_off_ui_thread(std::function<void()> done = {});
  // The restarts started so, each until it ends; the destructor waits for
  // them before it ends the schedule run (UI thread only).
  std::vector<std::unique_ptr<platform::DaemonThread>> schedule_restarts;
  // The search job and the copy job started last, from any window; nothing
  // reads them.
  std::shared_ptr<jobs::TreeJob> MainSearchThread;
  std::shared_ptr<jobs::TreeJob> MainCopyThread;
};

}  // namespace folio
