// The open-book picker window.
#include "books/open_book.h"

#include "books/row_fill.h"

#include "runtime/log.h"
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

// The window and its widgets, built at the first show.
struct OpenBook::Picker {
  tk::Toplevel window;
  std::optional<tk::WidgetGuard> guard;
  // No list variable: a list tied to one measures all its rows again after
  // every change.
  tk::Listbox listbox;
  tk::Label now_selected_message;
  tk::Label length_of_books_info;
  std::optional<tk::ThemedButton> btn;
  // The rows of the last refill still to come. Declared last, so that it
  // stops before the widgets go.
  books::RowFill fill;
};

OpenBook::OpenBook(OpenBookContext context)
    : books::BookRegistry(context.cfg_path),
      textures(context.root_dir),
      themes(context.root_dir),
      context_(std::move(context)),
      window_path_(tk::new_path(context_.owner, "openbook")) {}

OpenBook::~OpenBook() = default;

void OpenBook::build_window() {
  auto p = std::make_unique<Picker>();
  p->window = tk::Toplevel(context_.owner, {.title = "OpenBook",
                                            .geometry = "700x520",
                                            .icon = textures.open_book_icon,
                                            .hidden = true,
                                            .resizable = true,
                                            .on_close = [this] { safe_close(); },
                                            .path = window_path_});
  p->guard.emplace(window_path_);
  const tk::Frame listbox_frame(window_path_);
  p->listbox = tk::Listbox(listbox_frame.path(), {.font = tk::Font{"Cascadia Mono SemiBold", 12}});
  const tk::Frame scrollbar_frame(listbox_frame.path());
  const tk::Scrollbar scrollbar(scrollbar_frame.path(), {.orient = "vertical"});
  scrollbar.attach(p->listbox);

  const tk::Frame strip(window_path_);
  p->now_selected_message = tk::Label(strip.path(), {.text = "尚未選擇書籍", .font = kLabelFont, .width = 10});
  p->length_of_books_info =
      tk::Label(strip.path(), {.text = "書籍數量 " + std::to_string(get_length_of_books()), .font = kLabelFont});
  const tk::Frame btn_frame(strip.path());
  p->btn = tk::ThemedButton(btn_frame.path(), {.width = 150,
                                               .height = 45,
                                               .fg_color = "#4dc0fa",
                                               .hover_color = "#00aaff",
                                               .text_color = "black",
                                               .text = "開啟",
                                               .font = tk::Font{"Cascadia Mono SemiBold", 16}});

  listbox_frame.pack({.fill = "both", .expand = true, .anchor = "nw"});
  p->listbox.pack({.side = "left", .fill = "both", .expand = true, .anchor = "nw"});
  scrollbar_frame.pack({.side = "right", .fill = "y"});
  scrollbar.pack({.side = "right", .fill = "y"});
  strip.pack({.side = "bottom", .fill = "x"});
  p->now_selected_message.pack({.side = "left"});
  p->length_of_books_info.pack({.side = "right"});
  btn_frame.pack({.side = "bottom", .fill = "y"});
  p->btn->pack({.fill = "both", .expand = true, .padx = 2, .pady = 2});
  // As in a list emptied and filled row by row, the last row is the active
  // one and the selection's anchor whenever a slice of rows has gone in.
  p->fill = books::RowFill(
      p->listbox.path(), [](std::string_view name, const books::BookView&) { return std::string(name); },
      [list = p->listbox.path()] {
        tk::call({list, "activate", "end"});
        tk::call({list, "selection", "anchor", "end"});
      });
  picker_ = std::move(p);
}

void OpenBook::open_book_main_window() {
  const bool first = !picker_;
  if (first) build_window();
  context_.reparse_quietly();
  refill();
  if (first) picker_->listbox.on_select([this] { show_selected(); });
  picker_->btn->configure({.command = [this] { do_open_book(); }});
  picker_->window.show();
}

void OpenBook::refill() {
  Picker& p = *picker_;
  const books::BooksDict books = books_dict();
  p.now_selected_message.configure({.text = "尚未選擇書籍"});
  no_book_available = books.empty();
  // The list starts again as an emptied and refilled list does: no
  // selection, the view at the top, the last row active. Its rows go in a
  // slice at a time (RowFill): the first at once, the rest while the window
  // is shown.
  p.fill.stop();
  p.listbox.clear();
  p.fill.start(books);
  tk::call({p.listbox.path(), "activate", "end"});
  tk::call({p.listbox.path(), "selection", "anchor", "end"});
  tk::call({p.listbox.path(), "yview", 0});
  p.length_of_books_info.configure({.text = "書籍數量: " + std::to_string(books.size())});
  if (no_book_available) p.now_selected_message.configure({.text = "選擇框已關閉"});
}

std::optional<int> OpenBook::selected_row() const {
  const std::vector<int> rows = picker_ ? picker_->listbox.selection() : std::vector<int>{};
  if (rows.empty()) {
    log_line("[err]無法取得目前選取項目");
    return std::nullopt;
  }
  return rows.front();
}

std::optional<std::string> OpenBook::book_of_row(int index) {
  const std::string row = picker_->listbox.row(index);
  const books::BooksDict books = books_dict();
  if (index >= 0 && static_cast<std::size_t>(index) < books.size() && books.begin()[index].first == row) return row;
  refill();
  return std::nullopt;
}

void OpenBook::show_selected() {
  if (no_book_available || !picker_) return;
  const auto row = selected_row();
  if (!row) return;
  const auto name = book_of_row(*row);
  if (!name) return;
  picker_->now_selected_message.configure({.text = "目前已選擇:\n " + short_name(*name)});
}

void OpenBook::do_open_book() {
  if (no_book_available) {
    picker_->window.show_error("錯誤", "無可用書籍。");
    return;
  }
  const auto row = selected_row();
  if (!row) return;
  const auto name = book_of_row(*row);
  if (!name) return;
  start_open_book(*name);
}

void OpenBook::safe_close() {
  if (picker_) picker_->window.hide();
}

}  // namespace folio
