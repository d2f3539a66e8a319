// The schedule editor: empty, and filled with books and schedules (one of
// them naming a book that is gone), a book chosen and a time being typed.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_parser.h"
#include "books/core/book_registry.h"
#include "config/auto_open_list.h"
#include "schedule_editor/schedule_editor.h"
#include "screens.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace {

namespace fs = std::filesystem;
using folio::tk::call;

// A program folder of its own holding config.ini, and what a parse fills.
struct Schedules {
  // Named after the screen, so the folders of different screens do not touch each other.
  fs::path root;
  // The pictures are used from the source tree; only config.ini is written below `root`.
  fs::path assets;
  folio::config::AutoOpenList auto_open_list;
  std::optional<std::string> logs;
  // A pointer, because the registry is created in the constructor body, after config.ini has been
  // written.
  std::unique_ptr<folio::books::BookRegistry> books;

  Schedules(const fs::path& source_assets, const std::string& name, const std::string& config)
      : root(fs::temp_directory_path() / ("folioware-screens-" + name)), assets(source_assets) {
    // Clears what an earlier run left behind, so the editor starts from the given config alone.
    fs::remove_all(root);
    fs::create_directories(root);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the registry and the parser use it. Binary mode keeps the \r\n line ends as given.
    std::ofstream(root / "config.ini", std::ios::binary) << config;
    books = std::make_unique<folio::books::BookRegistry>(root / "config.ini");
    reparse();
  }
  // Needs `books` to be set, so the constructor calls it last. The editor calls it again through
  // reparse_quietly.
  void reparse() { folio::config::config_parser(root / "config.ini", {*books, {}, auto_open_list, logs}); }

  // The reparse callback holds `this`, so the object must stay at its address for as long as the
  // window can call it; keep() sees to that. No schedule thread runs here, so the retime and
  // retarget callbacks just return false and the restart does nothing.
  std::string open() {
    return folio::schedule_editor::build_schedule_editor_window({
        .registry = *books,
        .auto_open_list = auto_open_list,
        .cfg_path = root / "config.ini",
        .owner = ".",
        .icon_path = (assets / "clock.ico").string(),
        .reparse_quietly = [this] { reparse(); },
        .retime = [](std::string_view, std::string_view, const std::string&) { return false; },
        .retarget = [](std::string_view, std::string_view, const std::string&) { return false; },
        .restart_schedule_thread = [] {},
    });
  }
};

// Moving the unique_ptr leaves the object itself where it is, so pointers to it stay valid. A
// second call would destroy the object kept before, and an editor opened from it would be left
// with a dangling callback.
Schedules& keep(std::unique_ptr<Schedules> made) {
  static std::unique_ptr<Schedules> kept;
  kept = std::move(made);
  return *kept;
}

// The widgets of `kind` below `root`, depth first in creation order.
void of_class(const std::string& root, const std::string& kind, std::vector<std::string>& found) {
  // A widget is tested before its children, so a parent comes ahead of what it contains. The
  // screens pick widgets by their position in this order, and a change in the editor's layout can
  // shift those positions.
  if (call({"winfo", "class", root}).str() == kind) found.push_back(root);
  for (const auto& child : call({"winfo", "children", root}).to_list()) of_class(child.str(), kind, found);
}
std::vector<std::string> of_class(const std::string& root, const std::string& kind) {
  std::vector<std::string> found;
  of_class(root, kind, found);
  return found;
}

}  // namespace

FOLIO_SCREEN(schedule_editor_empty, "the schedule editor of a config.ini without books and schedules") {
  call({"wm", "withdraw", "."});
  // A lone comment line gives the parser a file that exists but defines nothing.
  Schedules& s = keep(std::make_unique<Schedules>(context.source_dir / "assets", "schedule-empty", "# config\r\n"));
  return s.open();
}

FOLIO_SCREEN(schedule_editor, "the schedule editor with six books and their schedules, a book chosen") {
  call({"wm", "withdraw", "."});
  // 舊的書籍 has a schedule but no Add line, which makes it the missing book. 每日報表產生器 has two
  // schedules.
  Schedules& s = keep(std::make_unique<Schedules>(context.source_dir / "assets", "schedule-filled",
                                                  "Add>{記事本}~{/usr/bin/mousepad}\r\n"
                                                  "Add>{瀏覽器首頁}~{url=https://example.org}\r\n"
                                                  "Add>{Steam 遊戲庫}~{/opt/steam/steam.exe}\r\n"
                                                  "Add>{工作資料夾}~{/home/user/work}\r\n"
                                                  "Add>{每日報表產生器}~{/opt/report/daily.sh}\r\n"
                                                  "Add>{線上字典}~{url=https://dict.example.org}\r\n"
                                                  "AutoOpen>[每日報表產生器]~[FORMAT-A=Week:1Hour:9Min:0]\r\n"
                                                  "AutoOpen>[每日報表產生器]~[FORMAT-A=Week:5Hour:17Min:30]\r\n"
                                                  "AutoOpen>[工作資料夾]~[FORMAT-B=2027-01-04 08:30]\r\n"
                                                  "AutoOpen>[瀏覽器首頁]~[FORMAT-A=Week:7Hour:14Min:5]\r\n"
                                                  "AutoOpen>[舊的書籍]~[FORMAT-B=2026-12-24 20:00]\r\n"));
  // The warning about the missing book is answered, not captured.
  folio::tk::box_seam::answer_unscripted_by_default(true);
  const std::string window = s.open();
  folio::tk::box_seam::answer_unscripted_by_default(false);
  call({"update"});  // events reach a window once it is mapped
  const auto lists = of_class(window, "Listbox");
  // Rows count from 0, so row 4 is the fifth book; in the order of the Add lines that is 每日報表產生器.
  // Tk sends no <<ListboxSelect>> when a script sets the selection, so the event is generated by
  // hand to make the editor react.
  call({lists.at(0), "selection", "set", 4});
  call({"event", "generate", lists.at(0), "<<ListboxSelect>>"});
  call({lists.at(1), "selection", "set", 1});
  const auto entries = of_class(window, "Entry");
  // Comes before the insert, so that whatever the entry does on gaining focus is done before the
  // text goes in.
  call({"event", "generate", entries.at(0), "<FocusIn>"});
  // The same numbers as in the second AutoOpen line, Week:5Hour:17Min:30.
  call({entries.at(0), "insert", "end", "5:17:30"});
  return window;
}

FOLIO_SCREEN(schedule_editor_no_readable_time, "the box for re-timing a schedule row that holds no readable time") {
  call({"wm", "withdraw", "."});
  Schedules& s = keep(std::make_unique<Schedules>(context.source_dir / "assets", "schedule-no-time",
                                                  "Add>{記事本}~{/usr/bin/mousepad}\r\n"
                                                  "Add>{每日報表產生器}~{/opt/report/daily.sh}\r\n"
                                                  "AutoOpen>[每日報表產生器]~[FORMAT-A=Week:1Hour:9Min:0]\r\n"
                                                  "AutoOpen>[記事本]~[FORMAT-C=1]\r\n"));
  // Any warning of the opening is answered, not captured.
  folio::tk::box_seam::answer_unscripted_by_default(true);
  const std::string window = s.open();
  // Has to be off again before the button is invoked, or the box this screen is about would be
  // answered instead of staying open.
  folio::tk::box_seam::answer_unscripted_by_default(false);
  call({"update"});
  const auto lists = of_class(window, "Listbox");
  call({lists.at(0), "selection", "set", 0});
  call({"event", "generate", lists.at(0), "<<ListboxSelect>>"});
  // In the order of the AutoOpen lines, row 1 is 記事本 with FORMAT-C=1, the schedule without a
  // readable time. Row 0 above is the same book.
  call({lists.at(1), "selection", "set", 1});
  // The box waits in an event loop of its own, where it is captured.
  folio::screens::capture_box_when_up(context);
  for (const auto& button : of_class(window, "Button")) {
    if (call({button, "cget", "-text"}).str() == "更改排定時間") call({button, "invoke"});
  }
  // Reached only if the invoke returns without the process having ended; main then captures the
  // editor itself.
  return window;
}
