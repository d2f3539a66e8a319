// The book windows, filled with a few books: the open-book picker with one
// book chosen, and the book-management window.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "books/edit_book.h"
#include "books/open_book.h"
#include "config/auto_open_list.h"
#include "config/config_parser.h"
#include "screens.h"
#include "tk/host.h"

namespace {

namespace fs = std::filesystem;
using folio::tk::call;

// A program folder beside the source tree's pictures, holding config.ini.
struct Library {
  fs::path root;
  folio::config::AutoOpenList auto_open_list;
  std::optional<std::string> logs;
  std::unique_ptr<folio::OpenBook> books;

  // Starts from an empty folder on every run; a link left by an earlier run would make
  // create_directory_symlink fail. Removing the old tree deletes the link itself, not the pictures
  // it points to.
  explicit Library(const fs::path& assets) : root(fs::temp_directory_path() / "folioware-screens-books") {
    fs::remove_all(root);
    fs::create_directories(root);
    fs::create_directory_symlink(assets, root / "assets");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before reparse reads it.
    std::ofstream(root / "config.ini", std::ios::binary) << "Add>{記事本}~{/usr/bin/mousepad}\r\n"
                                                            "Add>{瀏覽器首頁}~{url=https://example.org}\r\n"
                                                            "Add>{Steam 遊戲庫}~{/opt/steam/steam.exe}\r\n"
                                                            "Add>{工作資料夾}~{/home/user/work}\r\n"
                                                            "Add>{每日報表產生器}~{/opt/report/daily.sh}\r\n"
                                                            "Add>{線上字典}~{url=https://dict.example.org}\r\n";
    // The callback keeps this pointer, so the object must stay at one address for as long as books
    // can call it. The first reparse has to wait until books is set, because reparse dereferences
    // it.
    books = std::make_unique<folio::OpenBook>(folio::OpenBookContext{
        .root_dir = root, .cfg_path = root / "config.ini", .reparse_quietly = [this] { reparse(); }});
    reparse();
  }
  void reparse() {
    folio::config::config_parser(root / "config.ini", {*books, {}, auto_open_list, logs});
  }
};

// Built on the first call and shared by the two six-book screens; later calls ignore their
// context. It lives until the program ends, so the windows the screens return can go on using its
// books.
Library& library(const folio::screens::Context& context) {
  static std::unique_ptr<Library> made;
  if (!made) made = std::make_unique<Library>(context.source_dir / "assets");
  return *made;
}

}  // namespace

FOLIO_SCREEN(open_book_picker, "the open-book picker with six books, one with a long name chosen") {
  // Hides the root window, leaving the picker as the window to show.
  call({"wm", "withdraw", "."});
  folio::OpenBook& picker = *library(context).books;
  picker.open_book_main_window();
  // Finds the list box by position: the first child of the window's first child. A change in the
  // picker's widget nesting or stacking order would make this pick another widget.
  const std::string listbox = call({"winfo", "children", call({"winfo", "children", picker.window()}).to_list().at(0)})
                                  .to_list()
                                  .at(0)
                                  .str();
  // Rows count from 0, so this is the fifth one.
  call({listbox, "selection", "set", 4});
  // Tk does not raise this event when a script changes the selection, so it is sent by hand for
  // the picker to react as it would to a click.
  call({"event", "generate", listbox, "<<ListboxSelect>>"});
  return picker.window();
}

// A program folder whose config.ini holds 100,000 books, as the scale
// benchmark writes it.
struct ManyBooks {
  fs::path root;
  folio::config::AutoOpenList auto_open_list;
  std::optional<std::string> logs;
  std::unique_ptr<folio::OpenBook> books;

  // Uses a different folder from Library, so neither clears the other's files. Unlike Library, it
  // leaves books unparsed; edit_book_window_many calls reparse itself.
  explicit ManyBooks(const fs::path& assets) : root(fs::temp_directory_path() / "folioware-screens-many-books") {
    fs::remove_all(root);
    fs::create_directories(root);
    fs::create_directory_symlink(assets, root / "assets");
    std::ofstream out(root / "config.ini", std::ios::binary);
    for (int i = 0; i < 100000; ++i) {
      const std::string n = std::to_string(i);
      // Every fourth entry, from 0 on, is a web address: 25,000 of them against 75,000 program
      // paths.
      out << (i % 4 == 0 ? "Add>{網頁書籍 " + n + "}~{url=https://example.org/books/" + n + "}\r\n"
                         : "Add>{書籍 " + n + "}~{C:/Program Files/Folio Games/game " + n + "/start.exe}\r\n");
    }
    // This stream has a name and would stay open until the constructor ends; closing it here puts
    // the last buffered entries on disk before books is created.
    out.close();
    books = std::make_unique<folio::OpenBook>(folio::OpenBookContext{
        .root_dir = root, .cfg_path = root / "config.ini", .reparse_quietly = [this] { reparse(); }});
  }
  void reparse() {
    folio::config::config_parser(root / "config.ini", {*books, {}, auto_open_list, logs});
  }
};

FOLIO_SCREEN(open_book_picker_many, "the open-book picker with 100,000 books, scrolled to one in the middle and chosen") {
  call({"wm", "withdraw", "."});
  // Static, so the books outlive this function along with the returned window. The other
  // 100,000-book screen has its own object over the same folder; whichever is built second clears
  // the folder and writes the same entries again.
  static ManyBooks many(context.source_dir / "assets");
  folio::OpenBook& picker = *many.books;
  picker.open_book_main_window();
  const std::string listbox = call({"winfo", "children", call({"winfo", "children", picker.window()}).to_list().at(0)})
                                  .to_list()
                                  .at(0)
                                  .str();
  call({listbox, "see", 50001});
  call({listbox, "selection", "set", 50001});
  call({"event", "generate", listbox, "<<ListboxSelect>>"});
  return picker.window();
}

FOLIO_SCREEN(edit_book_window_many, "the book-management window with 100,000 books, once all rows are in") {
  call({"wm", "withdraw", "."});
  static ManyBooks many(context.source_dir / "assets");
  // Fills the registry before the window is built from it.
  many.reparse();
  const std::string window =
      folio::books::build_edit_book_window({.registry = *many.books,
                                            .owner = ".",
                                            .icon_path = (many.root / "assets" / "edit_book.ico").string(),
                                            .reparse_quietly = [] { many.reparse(); }});
  std::string listbox;
  std::vector<std::string> pending{window};
  // Searches the widget tree level by level and stops at the first Listbox, so it does not depend
  // on how deeply the window nests it.
  while (!pending.empty() && listbox.empty()) {
    const std::string w = pending.front();
    pending.erase(pending.begin());
    if (call({"winfo", "class", w}).str() == "Listbox") listbox = w;
    for (const auto& child : call({"winfo", "children", w}).to_list()) pending.push_back(child.str());
  }
  // Waits for the full row count before scrolling; with fewer rows in, "end" would be a row
  // partway through the books.
  folio::tk::run_until([&] { return call({listbox, "size"}).to_int() == 100000; });
  call({listbox, "see", "end"});
  return window;
}

FOLIO_SCREEN(edit_book_window, "the book-management window with six books, a new one being typed in") {
  call({"wm", "withdraw", "."});
  // A reference to the shared static object, so the callback below may capture it by reference and
  // still be called after this function returns.
  Library& books = library(context);
  const std::string window =
      folio::books::build_edit_book_window({.registry = *books.books,
                                            .owner = ".",
                                            .icon_path = (books.root / "assets" / "edit_book.ico").string(),
                                            .reparse_quietly = [&books] { books.reparse(); }});
  // The two text boxes, in the order they were made.
  std::vector<std::string> boxes;
  // Level by level again, but through the whole tree, since both Text widgets are needed and their
  // order decides which is filled with the name and which with the path.
  std::vector<std::string> pending{window};
  while (!pending.empty()) {
    const std::string w = pending.front();
    pending.erase(pending.begin());
    if (call({"winfo", "class", w}).str() == "Text") boxes.push_back(w);
    for (const auto& child : call({"winfo", "children", w}).to_list()) pending.push_back(child.str());
  }
  // Index 1.0 is the first line, character 0. at() throws if the window has fewer than two text
  // boxes.
  call({boxes.at(0), "insert", "1.0", "音樂播放器"});
  call({boxes.at(1), "insert", "1.0", "/usr/bin/audacious"});
  return window;
}
