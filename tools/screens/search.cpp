// The quick-search window: during a search over a large tree, and after a
// search that found a few programs.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config_parser.h"
#include "books/open_book.h"
#include "config/auto_open_list.h"
#include "runtime/log.h"
#include "screens.h"
#include "search/search_window.h"
#include "tk/file_dialog.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace {

namespace fs = std::filesystem;
using folio::tk::call;

// The program folder of a search screen and the objects its window works with. The callbacks refer
// to this object by address, so it must neither move nor die while the window is up; the screens
// therefore keep it in a function-local static.
struct SearchLibrary {
  fs::path root;
  folio::config::AutoOpenList auto_open_list;
  std::optional<std::string> logs;
  std::unique_ptr<folio::OpenBook> books;
  // Filled by the window's keep_job callback; the newest job is at the back.
  std::vector<std::shared_ptr<folio::jobs::TreeJob>> jobs;

  explicit SearchLibrary(const fs::path& assets) : root(fs::temp_directory_path() / "folioware-screens-search") {
    fs::remove_all(root);
    fs::create_directories(root);
    // The window's icon is looked up below `root`, so the pictures are linked in rather than
    // copied.
    fs::create_directory_symlink(assets, root / "assets");
    std::ofstream(root / "config.ini", std::ios::binary) << "# config\r\n";
    // config.ini is already written at this point, and reparse() dereferences `books`, so the
    // order is file, registry, parse.
    books = std::make_unique<folio::OpenBook>(folio::OpenBookContext{
        .root_dir = root, .cfg_path = root / "config.ini", .reparse_quietly = [this] { reparse(); }});
    reparse();
  }
  void reparse() { folio::config::config_parser(root / "config.ini", {*books, {}, auto_open_list, logs}); }
};

// Writes a file of one byte and creates the folders above it as needed. A file already there is
// overwritten.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// A window with three filter names, searching `tree`.
std::string search_window(SearchLibrary& lib, const fs::path& tree, bool counting, unsigned threads) {
  call({"wm", "withdraw", "."});
  folio::tk::box_seam::answer_unscripted_by_default(true);  // the timing box is not in the picture
  const std::string window = folio::search::build_search_window(
      {.registry = *lib.books,
       .icon_path = (lib.root / "assets" / "search.ico").string(),
       .debug_mode = [] { return false; },
       .reparse_quietly = [&lib] { lib.reparse(); },
       .keep_job = [&lib](std::shared_ptr<folio::jobs::TreeJob> job) { lib.jobs.push_back(std::move(job)); },
       .job_settings = {.threads = threads}});
  std::vector<std::string> all{window};
  std::vector<std::string> listboxes, checks, buttons;
  // Walks the widgets breadth first, by index because the vector grows during the loop, and sorts
  // them by class. The positions used below, such as listboxes.at(1), count in this order, so a
  // change to the window's layout can shift them. at() throws if there are too few.
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (const auto& c : call({"winfo", "children", all[i]}).to_list()) all.push_back(c.str());
    const std::string cls = call({"winfo", "class", all[i]}).str();
    if (cls == "Listbox") listboxes.push_back(all[i]);
    if (cls == "Checkbutton") checks.push_back(all[i]);
    if (cls == "Button") buttons.push_back(all[i]);
  }
  // Replaces the content of the second listbox through the variable bound to it, without typing
  // the names into the window.
  call({"set", call({listboxes.at(1), "cget", "-listvariable"}),
        folio::tk::Obj::list(std::vector<std::string>{"setup", "launcher", "game"})});
  // With `counting` false the variable is not touched, so the option keeps the window's own
  // default.
  if (counting) call({"set", call({checks.at(3), "cget", "-variable"}), 1});
  auto button = [&](const std::string& text) {
    for (const auto& b : buttons)
      if (call({b, "cget", "-text"}).str() == text) return b;
    return std::string();
  };
  // The answer must be waiting before the path button is invoked, and the path must be set before
  // the search starts.
  folio::tk::dialog_seam::answer_next(tree.string());
  call({button("修改搜索路徑"), "invoke"});
  call({button("開始搜索"), "invoke"});
  return window;
}

}  // namespace

FOLIO_SCREEN(search_window_running, "the quick-search window while it searches a large tree, counting its files") {
  static SearchLibrary lib(context.source_dir / "assets");
  const fs::path tree = lib.root / "games";
  // 64 folders of 1,500 files make 96,000. The extension is .exe where f is a multiple of 50 (0,
  // 50, up to 1450), so each folder has 30 of them and the tree 1,920.
  for (int d = 0; d < 64; ++d)
    for (int f = 0; f < 1500; ++f)
      touch(tree / ("library" + std::to_string(d)) / ("file" + std::to_string(f) + (f % 50 ? ".dat" : ".exe")));
  const std::string window = search_window(lib, tree, true, 1);
  // Some way into the search the log is held for a few seconds: the job's
  // worker waits at its next log line, so the picture shows the search on
  // its way.
  std::thread([job = lib.jobs.back()] {
    while (job->test_count() < 1500 * 20) std::this_thread::sleep_for(std::chrono::microseconds(50));
    // Taken once test_count() has reached 1500 * 20 = 30,000, and released when the lambda ends.
    // The thread has its own shared_ptr to the job, so the job cannot go away under it.
    folio::LogHold hold;
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }).detach();
  return window;
}

FOLIO_SCREEN(search_window_found, "the quick-search window after a search that found six programs") {
  static SearchLibrary lib(context.source_dir / "assets");
  const fs::path tree = lib.root / "Games";
  // The paths mix several cases: steam.exe contains none of the three filter names, game.dll has
  // one but is no .exe, setup.EXE has its extension in capitals, and some files lie two folders
  // deep.
  for (const char* rel : {"setup.exe", "readme.txt", "Steam/steam.exe", "Steam/launcher.exe", "Steam/setup_x64.exe",
                          "Steam/bin/launcherhelper.exe", "Tools/setup.EXE", "Tools/gamebar.exe", "Tools/game.dll",
                          "Tools/Editor/setup.exe"})
    touch(tree / rel);
  const std::string window = search_window(lib, tree, false, 0);
  // This blocks the thread that runs the event loop, so steps the job posts to it meanwhile have
  // to wait for run_until below.
  for (const auto& job : lib.jobs) job->wait_settled(std::chrono::seconds(10));
  // The steps of the job and its box come on the UI thread.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // The condition looks only at the clock, so the loop runs for the full 300 ms even if the steps
  // are done sooner.
  folio::tk::run_until([&] { return std::chrono::steady_clock::now() >= until; });
  return window;
}
