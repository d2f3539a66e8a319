// The book-management window.
#include "books/edit_book.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "books/open_book.h"
#include "books/row_fill.h"
#include "qmxextra.h"
#include "runtime/log.h"
#include "tk/window.h"

namespace folio::books {

namespace {

using tk::Obj;

const char* const kHelpText =
    "\n        書籍路徑不能出現特殊字符\n        (如 \"'\", '\"', \"\\\", \"*\", \"%\", \"~\")\n        如果路徑包含特殊字符可能\n"
    "        在啟動書籍時失敗\n        (可以在執行檔路徑的頭部加入\n        url=網址 來打開網頁書籍)\n        ";
const char* const kAddFailed = "加入書籍失敗! 請檢察是否已輸入書籍名稱和執行檔路徑。";

tk::Font ui_font(int size) { return tk::Font{"Cascadia Mono SemiBold", size}; }

// The value a row shows: the path, or a web book's bare address.
std::string_view shown_value(const BookView& entry) { return entry.exec_path() ? *entry.exec_path() : *entry.url(); }

// Every row takes this form, and the other methods depend on it: get_now_selected_book_name
// rebuilds a row to check it, and delete_book_from_listbox_with_name searches for the same text. A
// book "Notes" with the path "C:\n.exe" reads "Notes > C:\n.exe"; a web book shows its address
// without "url=".
std::string make_row(std::string_view name, const BookView& entry) {
  return std::string(name).append(" > ").append(shown_value(entry));
}

// One window's state: its buttons' commands hold it, so it goes with the window.
class EditBookView : public std::enable_shared_from_this<EditBookView> {
 public:
  // Takes only the registry and the reparse callback; build reads the owner and icon from the
  // context, so the context need not outlive the construction of the window.
  explicit EditBookView(const EditBookContext& context)
      : registry_(context.registry), reparse_quietly_(context.reparse_quietly) {}

  void build(const EditBookContext& context);
  const tk::Toplevel& window() const { return window_; }
  const tk::Frame& btn_frame() const { return btn_frame_; }
  // Shows every book of the registry, in order: the first rows at once, the
  // rest over the next turns of the event loop (RowFill).
  void refresh_rows();

  void add_book();
  void rename_book_process();
  void del_book();
  void delete_all_book();

 private:
  void add_book_to_listbox(const std::string& target_book_name);
  void del_book_from_listbox();
  void delete_book_from_listbox_with_name(const std::string& target_book_name, const std::string& target_book_path);
  // The selected row's book. A row that no longer names the book at its
  // position makes the list follow the registry again, and nothing is acted on.
  std::optional<std::string> get_now_selected_book_name();
  void box(tk::BoxKind kind, const std::string& title, const std::string& text, bool refocus = true) const {
    window_.message_box({.kind = kind, .title = title, .text = text}, refocus);
  }

  // Not owned: the registry must outlive the window, since each button's handler goes through this
  // reference.
  BookRegistry& registry_;
  // Needed after add_book_to_config, which changes config.ini but not the books in memory.
  std::function<void()> reparse_quietly_;
  tk::Toplevel window_;
  tk::Listbox listbox_;
  tk::Text add_book_name_;
  tk::Text add_book_executable_path_;
  tk::Frame btn_frame_;
  // The rows of the last refresh still to come; the actions first put them
  // all in, since they work on the whole list.
  RowFill fill_;
};

// Lays out the list on the left, and the name field, the path field, the help text and the button
// frame on the right. The buttons themselves and the first rows come from build_edit_book_window.
void EditBookView::build(const EditBookContext& context) {
  window_ = tk::Toplevel(context.owner,
                         {.title = "管理書籍", .geometry = "1000x600", .icon = context.icon_path, .kind = "editbook"});
  const std::string& w = window_.path();

  const tk::Frame main_frame(w);
  main_frame.pack({.side = "left", .fill = "both", .expand = true});
  tk::Message(main_frame.path(), {.text = "可用書籍列表:", .width = 100, .font = ui_font(10)})
      .pack({.side = "top", .fill = "x", .anchor = "nw", .padx = 10, .pady = 10});
  // No list variable: a list tied to one measures all its rows again after
  // every change. The selected row is the window's own: text selected
  // elsewhere (in the rename dialog's entry, in another program) leaves it,
  // so an action acts on the book it was started for.
  listbox_ = tk::Listbox(main_frame.path(), {.font = ui_font(11), .width = 50, .height = 27, .exportselection = false});
  listbox_.pack({.side = "left", .fill = "both", .expand = true, .anchor = "w", .padx = 10, .pady = 10});
  const tk::Scrollbar scrollbar(main_frame.path(), {.orient = "vertical"});
  scrollbar.attach(listbox_);
  scrollbar.pack({.side = "right", .fill = "y"});

  const tk::Frame edit_book_frame(w);
  edit_book_frame.pack({.side = "left", .fill = "both", .expand = true});
  tk::Message(edit_book_frame.path(), {.text = "書籍名稱", .width = 100, .font = ui_font(10)})
      .pack({.side = "top", .pady = 12});
  add_book_name_ = tk::Text(edit_book_frame.path(), {.height = 5});
  add_book_name_.pack({.fill = "both", .expand = true, .padx = 10, .pady = 22});
  tk::Message(edit_book_frame.path(), {.text = "執行檔路徑", .width = 100, .font = ui_font(10)}).pack({.side = "top"});
  add_book_executable_path_ = tk::Text(edit_book_frame.path(), {.width = 40, .height = 5});
  add_book_executable_path_.pack({.fill = "both", .expand = true, .padx = 10});
  tk::Label(edit_book_frame.path(), {.text = kHelpText, .font = ui_font(10)}).pack({.fill = "both"});
  btn_frame_ = tk::Frame(edit_book_frame.path());
  // Equal weights on both rows and both columns let the four buttons share the frame evenly.
  for (int i : {0, 1}) {
    btn_frame_.grid_column(i, {.weight = 4});
    btn_frame_.grid_row(i, {.weight = 4});
  }
  btn_frame_.pack({.fill = "both", .expand = true});
  // Needs the listbox's path, so it comes after the listbox is made. Passing make_row keeps filled
  // rows identical in form to those added singly.
  fill_ = RowFill(listbox_.path(), make_row);
}

// The running fill stops before the list is cleared; otherwise its remaining rows would land among
// the new ones. The new fill gets a copy of the table, so later changes in the registry don't
// reach it.
void EditBookView::refresh_rows() {
  fill_.stop();
  listbox_.clear();
  fill_.start(registry_.books_dict());
}

// Reads the book back from the registry rather than from the input fields, so the row shows the
// stored value, for example without a leading "url=". A name missing from memory adds no row.
void EditBookView::add_book_to_listbox(const std::string& target_book_name) {
  const std::optional<BookEntry> entry = registry_.find_book(target_book_name);
  if (!entry) return;
  tk::call({listbox_.path(), "insert", "end", make_row(target_book_name, entry->view())});
}

// Deletes by selection, not by name, so callers run it while the row checked by
// get_now_selected_book_name is still selected. Without exactly one selected row it does nothing.
void EditBookView::del_book_from_listbox() {
  const std::vector<int> selected = listbox_.selection();
  if (selected.size() != 1) return;
  const int index = selected.front();
  if (index < 0 || index >= listbox_.size()) return;
  tk::call({listbox_.path(), "delete", index});
}

// Finds the row by its whole text, so target_book_path must be the shown value: a web book's bare
// address, not its "url=" form.
void EditBookView::delete_book_from_listbox_with_name(const std::string& target_book_name,
                                                      const std::string& target_book_path) {
  const std::string row = target_book_name + " > " + target_book_path;
  // Without -exact, lsearch treats the row as a glob pattern, and characters such as "*", "[" or
  // "\" in a name or path would match wrongly. It gives -1 when no row matches.
  const int index = tk::call({"lsearch", "-exact", tk::call({listbox_.path(), "get", 0, "end"}), row}).to_int();
  if (index < 0) {
    log_line("[err]從listbox刪除" + target_book_name + "失敗 " + "no row reads \"" + row + "\"");
    return;
  }
  tk::call({listbox_.path(), "delete", index});
}

std::optional<std::string> EditBookView::get_now_selected_book_name() {
  const std::vector<int> selected = listbox_.selection();
  if (selected.size() != 1) {
    box(tk::BoxKind::warning, "警告", "尚未選取書籍!");
    log_line("[warn]取得目前選取書籍失敗，可能是尚未選取導致。 no row is selected");
    return std::nullopt;
  }
  const int index = selected.front();
  const std::string row = listbox_.row(index);
  // Held in a local because the names in the loop are views into texts this copy keeps alive; the
  // result is therefore copied into a std::string.
  const BooksDict books = registry_.books_dict();
  std::size_t position = 0;
  for (const auto& [name, entry] : books) {
    // The position is compared before it is incremented, so row 0 is checked against the first
    // book. Only the book at that position counts: with row 2 selected, the third book must
    // produce the same text, or the list is refilled.
    if (position++ == static_cast<std::size_t>(index)) {
      if (make_row(name, entry) == row) return std::string(name);
      break;
    }
  }
  refresh_rows();
  return std::nullopt;
}

void EditBookView::add_book() {
  // Puts in the pending rows first: a row still to come could not be found for replacement, and a
  // new row would end up ahead of it.
  fill_.finish();
  const std::string name = add_book_name_.content();
  const std::string path = add_book_executable_path_.content();
  if (registry_.check_if_book_exist(name)) {
    // The name is a book already: offer to give it the new value.
    const bool yes = window_.ask_yes_no("資訊", "您要加入的書籍名稱已在書籍列表裡，需要使用新執行檔路徑替換原來的資料嗎?");
    if (!yes) return;
    // Taken before the overwrite, because the old value is needed to find the old row. It is empty
    // if the book has gone by the time the question is answered, and that counts as a failure.
    const std::optional<BookEntry> before = registry_.find_book(name);
    if (before && registry_.overwrite_book_value(name, path)) {
      delete_book_from_listbox_with_name(name, std::string(shown_value(before->view())));
      add_book_to_listbox(name);
      box(tk::BoxKind::info, "資訊", "更新成功!\n");
    } else {
      box(tk::BoxKind::error, "錯誤", kAddFailed);
    }
    return;
  }
  if (registry_.add_book_to_config(name, path)) {
    // Must precede add_book_to_listbox: the book is so far only in the file, and find_book sees it
    // only once the parse has published its books.
    reparse_quietly_();
    add_book_to_listbox(name);
  } else {
    box(tk::BoxKind::error, "錯誤", kAddFailed);
  }
}

void EditBookView::rename_book_process() {
  fill_.finish();
  const std::optional<std::string> target = get_now_selected_book_name();
  if (!target) return;
  tk::Var new_name_var;
  qmx_input_window(window_.path(), new_name_var.name(), "修改書籍名稱", "輸入新書籍名稱", "修改");
  // The window may have been closed while the input dialog was open; the boxes and list calls
  // below need its widgets.
  if (!window_.exists()) return;
  const std::string new_name = new_name_var.str();
  // The existence check also rejects the book's present name, so an unchanged name ends in the
  // error box.
  if (new_name.empty() || registry_.check_if_book_exist(new_name)) {
    box(tk::BoxKind::error, "錯誤", "名字太短或已存在!");
  } else if (registry_.rename_book(*target, new_name)) {
    del_book_from_listbox();
    add_book_to_listbox(new_name);
    box(tk::BoxKind::info, "資訊", "修改成功!");
  } else {
    box(tk::BoxKind::error, "錯誤", "嘗試修改書籍名稱失敗! 請嘗試刪除並更改名稱後再加入。");
  }
}

void EditBookView::del_book() {
  fill_.finish();
  const std::optional<std::string> target = get_now_selected_book_name();
  if (!target) return;
  // The name was fetched above because deleting the row takes the selection with it.
  del_book_from_listbox();
  if (!registry_.del_book_full_process(*target)) box(tk::BoxKind::error, "錯誤", "刪除書籍失敗!");
}

void EditBookView::delete_all_book() {
  // Stops the fill instead of finishing it, as the rows still to come would be cleared at once.
  fill_.stop();
  listbox_.clear();
  if (registry_.delete_all_book()) {
    box(tk::BoxKind::info, "資訊", "刪除所有書籍成功!", false);
  } else {
    box(tk::BoxKind::error, "錯誤", "刪除所有書籍失敗!", false);
  }
}

}  // namespace

std::string build_edit_book_window(const EditBookContext& context) {
  auto view = std::make_shared<EditBookView>(context);
  view->build(context);

  struct Button {
    const char* text;
    const char* bg;
    const char* fg;
    void (EditBookView::*handler)();
    int row;
    int column;
  };
  const Button buttons[] = {
      {"立即新增!", "#85e2ff", "black", &EditBookView::add_book, 1, 1},
      {"更改名稱", "#13fc03", "black", &EditBookView::rename_book_process, 0, 1},
      {"刪除書籍", "#eb3434", "white", &EditBookView::del_book, 1, 0},
      {"刪除所有書籍", "#550278", "white", &EditBookView::delete_all_book, 0, 0},
  };
  for (const Button& b : buttons) {
    // Copied out of the table because the command runs long after `buttons` and `b` are gone; the
    // lambda holds this copy and a share of the view.
    const auto handler = b.handler;
    tk::Button(view->btn_frame().path(), {.text = b.text,
                                          .font = ui_font(10),
                                          .bg = b.bg,
                                          .fg = b.fg,
                                          .borderwidth = 2,
                                          .relief = "groove",
                                          .command = [view, handler] { ((*view).*handler)(); }})
        .grid({.row = b.row, .column = b.column, .sticky = "nsew", .padx = 10, .pady = 10});
  }
  // Runs last, once the list and the buttons exist. The first rows are in when the path is
  // returned; the rest follow from the event loop.
  view->refresh_rows();
  return view->window().path();
}

}  // namespace folio::books
