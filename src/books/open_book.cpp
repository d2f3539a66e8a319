// The open-book picker window.
#include "books/open_book.h"

#include <tk.h>

#include "runtime/process.h"
#include "text/log.h"
#include "text/utf8.h"
#include "tk/host.h"
#include "tk/message_box.h"
#include "tk/themed.h"
#include "tk/window_icon.h"

namespace folio {

namespace {

using tk::call;
using tk::Obj;

Obj font(const char* family, int size, const char* style = nullptr) {
  return style ? Obj::list({family, size, style}) : Obj::list({family, size});
}

// A name of more than six characters shows its first six and "...".
std::string short_name(const std::string& name) {
  if (text::code_point_count(name) <= 6) return name;
  return std::string(text::first_code_points(name, 6)) + "...";
}

}  // namespace

void set_icon(const std::string& window, const std::string& icon_file) {
  try {
    tk::set_window_icon(window, icon_file);
  } catch (const std::exception& e) {
    // The icon is cosmetic: the window goes on with the toolkit's own.
    log_line(std::string("[err]設定視窗圖示失敗 ") + e.what());
  }
}

OpenBook::OpenBook(OpenBookContext context)
    : books::BookRegistry(context.cfg_path),
      textures(context.root_dir),
      themes(context.root_dir),
      context_(std::move(context)),
      window_(tk::new_path(".", "openbook")) {
  call({"toplevel", window_});
  call({"wm", "withdraw", window_});
  call({"wm", "title", window_, "OpenBook"});
  call({"wm", "resizable", window_, 1, 1});
  call({"wm", "geometry", window_, "700x520"});
  set_icon(window_, textures.open_book_icon);
  call({"wm", "protocol", window_, "WM_DELETE_WINDOW", tk::command([this] { safe_close(); }, window_)});

  const std::string listbox_frame = tk::new_path(window_, "frame");
  call({"frame", listbox_frame});
  listbox_ = tk::new_path(listbox_frame, "listbox");
  call({"listbox", listbox_, "-font", font("Cascadia Mono SemiBold", 12)});
  const std::string scrollbar_frame = tk::new_path(listbox_frame, "frame");
  call({"frame", scrollbar_frame});
  scrollbar_ = tk::new_path(scrollbar_frame, "scrollbar");
  call({"scrollbar", scrollbar_, "-orient", "vertical", "-command", Obj::list({listbox_, "yview"})});
  call({listbox_, "configure", "-yscrollcommand", Obj::list({scrollbar_, "set"})});

  const std::string strip = tk::new_path(window_, "frame");
  call({"frame", strip});
  now_selected_message_ = tk::new_path(strip, "label");
  call({"label", now_selected_message_, "-text", "尚未選擇書籍", "-font", font("Cascadia Mono", 10, "bold"),
        "-width", 10});
  length_of_books_info_ = tk::new_path(strip, "label");
  call({"label", length_of_books_info_, "-font", font("Cascadia Mono", 10, "bold"), "-text",
        "書籍數量 " + std::to_string(get_length_of_books())});
  const std::string btn_frame = tk::new_path(strip, "frame");
  call({"frame", btn_frame});
  btn_ = tk::ThemedButton(btn_frame, {.width = 150,
                                      .height = 45,
                                      .fg_color = "#4dc0fa",
                                      .hover_color = "#00aaff",
                                      .text_color = "black",
                                      .text = "開啟",
                                      .font = tk::Font{"Cascadia Mono SemiBold", 16}})
             .path();

  call({"pack", listbox_frame, "-fill", "both", "-expand", 1, "-anchor", "nw"});
  call({"pack", listbox_, "-side", "left", "-fill", "both", "-expand", 1, "-anchor", "nw"});
  call({"pack", scrollbar_frame, "-side", "right", "-fill", "y"});
  call({"pack", scrollbar_, "-side", "right", "-fill", "y"});
  call({"pack", strip, "-side", "bottom", "-fill", "x"});
  call({"pack", now_selected_message_, "-side", "left"});
  call({"pack", length_of_books_info_, "-side", "right"});
  call({"pack", btn_frame, "-side", "bottom", "-fill", "y"});
  call({"pack", btn_, "-padx", 2, "-pady", 2, "-fill", "both", "-expand", 1});
}

OpenBook::~OpenBook() {
  // The window's commands reach this object: they go with the window. Once
  // the main window is gone (the event loop has ended) so are all windows.
  if (tk::alive() && tk::on_ui_thread() && Tk_GetNumMainWindows() > 0) {
    runtime::guarded("OpenBook", [this] { call({"destroy", window_}); });
  }
}

void OpenBook::open_book_main_window() {
  context_.reparse_quietly();
  refill();
  if (show_selected_command_.empty()) show_selected_command_ = tk::command([this] { show_selected(); }, window_);
  call({"bind", listbox_, "<<ListboxSelect>>", show_selected_command_});
  tk::ThemedButton::at(btn_)->configure({.command = [this] { do_open_book(); }});
  call({"wm", "deiconify", window_});
}

void OpenBook::refill() {
  const books::BooksDict books = books_dict();
  call({now_selected_message_, "configure", "-text", "尚未選擇書籍"});
  call({listbox_, "delete", 0, "end"});
  no_book_available = books.empty();
  for (const auto& [name, entry] : books) call({listbox_, "insert", "end", name});
  call({length_of_books_info_, "configure", "-text", "書籍數量: " + std::to_string(books.size())});
  if (no_book_available) call({now_selected_message_, "configure", "-text", "選擇框已關閉"});
}

std::optional<int> OpenBook::selected_row() const {
  const auto rows = call({listbox_, "curselection"}).to_list();
  if (rows.empty()) {
    log_line("[err]無法取得目前選取項目");
    return std::nullopt;
  }
  return rows.front().to_int();
}

std::optional<std::string> OpenBook::book_of_row(int index) {
  const std::string row = call({listbox_, "get", index}).str();
  const std::vector<std::string> names = books_dict().names();
  if (index >= 0 && static_cast<std::size_t>(index) < names.size() && names[index] == row) return row;
  refill();
  return std::nullopt;
}

void OpenBook::show_selected() {
  if (no_book_available) return;
  const auto row = selected_row();
  if (!row) return;
  const auto name = book_of_row(*row);
  if (!name) return;
  call({now_selected_message_, "configure", "-text", "目前已選擇:\n " + short_name(*name)});
}

void OpenBook::do_open_book() {
  if (no_book_available) {
    tk::message_box({.kind = tk::BoxKind::error, .title = "錯誤", .text = "無可用書籍。", .refocus = window_});
    return;
  }
  const auto row = selected_row();
  if (!row) return;
  const auto name = book_of_row(*row);
  if (!name) return;
  start_open_book(*name);
}

void OpenBook::safe_close() { call({"wm", "withdraw", window_}); }

}  // namespace folio
