// The open-book picker window.
#include "books/open_book.h"

#include "text/log.h"
#include "text/utf8.h"
#include "tk/window.h"

namespace folio {

namespace {

const tk::Font kLabelFont{"Cascadia Mono", 10, {"bold"}};

// A name of more than six characters shows its first six and "...".
std::string short_name(const std::string& name) {
  if (text::code_point_count(name) <= 6) return name;
  return std::string(text::first_code_points(name, 6)) + "...";
}

}  // namespace

OpenBook::OpenBook(OpenBookContext context)
    : books::BookRegistry(context.cfg_path),
      textures(context.root_dir),
      themes(context.root_dir),
      context_(std::move(context)),
      window_(".", {.title = "OpenBook",
                    .geometry = "700x520",
                    .icon = textures.open_book_icon,
                    .hidden = true,
                    .resizable = true,
                    .on_close = [this] { safe_close(); },
                    .kind = "openbook"}),
      guard_(window_.path()) {
  const tk::Frame listbox_frame(window_.path());
  listbox_ = tk::Listbox(listbox_frame.path(), {.font = tk::Font{"Cascadia Mono SemiBold", 12}});
  const tk::Frame scrollbar_frame(listbox_frame.path());
  const tk::Scrollbar scrollbar(scrollbar_frame.path(), {.orient = "vertical"});
  scrollbar.attach(listbox_);

  const tk::Frame strip(window_.path());
  now_selected_message_ = tk::Label(strip.path(), {.text = "尚未選擇書籍", .font = kLabelFont, .width = 10});
  length_of_books_info_ =
      tk::Label(strip.path(), {.text = "書籍數量 " + std::to_string(get_length_of_books()), .font = kLabelFont});
  const tk::Frame btn_frame(strip.path());
  btn_ = tk::ThemedButton(btn_frame.path(), {.width = 150,
                                             .height = 45,
                                             .fg_color = "#4dc0fa",
                                             .hover_color = "#00aaff",
                                             .text_color = "black",
                                             .text = "開啟",
                                             .font = tk::Font{"Cascadia Mono SemiBold", 16}});

  listbox_frame.pack({.fill = "both", .expand = true, .anchor = "nw"});
  listbox_.pack({.side = "left", .fill = "both", .expand = true, .anchor = "nw"});
  scrollbar_frame.pack({.side = "right", .fill = "y"});
  scrollbar.pack({.side = "right", .fill = "y"});
  strip.pack({.side = "bottom", .fill = "x"});
  now_selected_message_.pack({.side = "left"});
  length_of_books_info_.pack({.side = "right"});
  btn_frame.pack({.side = "bottom", .fill = "y"});
  btn_->pack({.fill = "both", .expand = true, .padx = 2, .pady = 2});
}

OpenBook::~OpenBook() = default;

void OpenBook::open_book_main_window() {
  context_.reparse_quietly();
  refill();
  if (!select_bound_) {
    listbox_.on_select([this] { show_selected(); });
    select_bound_ = true;
  }
  btn_->configure({.command = [this] { do_open_book(); }});
  window_.show();
}

void OpenBook::refill() {
  const books::BooksDict books = books_dict();
  now_selected_message_.configure({.text = "尚未選擇書籍"});
  listbox_.clear();
  no_book_available = books.empty();
  for (const auto& [name, entry] : books) listbox_.append(name);
  length_of_books_info_.configure({.text = "書籍數量: " + std::to_string(books.size())});
  if (no_book_available) now_selected_message_.configure({.text = "選擇框已關閉"});
}

std::optional<int> OpenBook::selected_row() const {
  const std::vector<int> rows = listbox_.selection();
  if (rows.empty()) {
    log_line("[err]無法取得目前選取項目");
    return std::nullopt;
  }
  return rows.front();
}

std::optional<std::string> OpenBook::book_of_row(int index) {
  const std::string row = listbox_.row(index);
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
  now_selected_message_.configure({.text = "目前已選擇:\n " + short_name(*name)});
}

void OpenBook::do_open_book() {
  if (no_book_available) {
    window_.show_error("錯誤", "無可用書籍。");
    return;
  }
  const auto row = selected_row();
  if (!row) return;
  const auto name = book_of_row(*row);
  if (!name) return;
  start_open_book(*name);
}

void OpenBook::safe_close() { window_.hide(); }

}  // namespace folio
