// The quick-search window.
#include "search/search_window.h"

#include <optional>
#include <vector>

#include "job_window/title_marquee.h"
#include "job_window/window_job.h"
#include "qmxextra.h"
#include "search/core/search_job.h"
#include "search/core/window_rules.h"
#include "text/utf8.h"
#include "tk/file_dialog.h"
#include "tk/window.h"

namespace folio::search {

namespace {

using tk::Obj;

// Also the mark of an untouched entry: on_click clears the entry only when its text equals this
// string exactly.
const char* const kHint = "加入識別名稱";
const char* const kNoPath = "尚未指定路徑";
const char* const kHelpText =
    "當檔案名稱和列表內任一識別名稱相通時，搜索器會\n將其加入找到的書籍列表。\n註:如果部分相同也會被加入，可透過修改過濾器\n"
    "設定來更換模式\n\n如果想允許檔案只要是此副檔名(例如.mp4)就可被加入列表\n，可透過加入(*.mp4)來使設定生效(記得去掉'()'括號)\n";

tk::Font semibold(int size) { return tk::Font{"Cascadia Mono SemiBold", size}; }
tk::Font mono_bold(int size) { return tk::Font{"Cascadia Mono", size, {"bold"}}; }

// Copies a Tcl list value element by element, so a row with blanks in it stays one string.
std::vector<std::string> list_of(const Obj& value) {
  std::vector<std::string> out;
  for (const Obj& row : value.to_list()) out.push_back(row.str());
  return out;
}

// One window's state: its handlers hold it, so it goes with the window.
class SearchWindow {
 public:
  // The context is copied, callbacks included, because the handlers run after the caller's object
  // may be gone. The registry stays a reference and must outlive the window.
  explicit SearchWindow(const SearchWindowContext& context) : context_(context), registry_(context.registry) {}

  // `self` must be the shared pointer that owns this object; the handlers copy it to keep the
  // state alive.
  void build(const std::shared_ptr<SearchWindow>& self);
  // Puts the paths a search found into the found list, each shown readably.
  void show_found(std::vector<std::string> paths);

  void get_search_path();
  void delete_now_selected_item();
  void add_new_filter_name();
  void on_click();
  void out_of_the_box();
  void close_window();
  void do_search();
  void stop_search();
  void save_all_found_book_to_config();

  const tk::Toplevel& window() const { return fsu_window_; }

 private:
  void focus_back() const {
    tk::focus_back(fsu_window_.path());
  }
  // Removes the one selected row of `listbox` from the list variable `var`
  // and tells which row that was.
  static std::optional<std::size_t> delete_selected(const tk::Listbox& listbox, tk::Var& var);
  // The found list's rows as paths: a row that shows a found path whose
  // bytes are not UTF-8 gives that path back.
  std::vector<std::string> found_rows() const;

  SearchWindowContext context_;
  books::BookRegistry& registry_;
  tk::Toplevel fsu_window_;
  // The widgets know these variables only by name. Setting a list variable is what changes the
  // rows its listbox shows, so the code never inserts or deletes rows in the widget itself.
  tk::Var found_list_{Obj::list(std::vector<std::string>{})};
  tk::Var filter_name_var_{Obj::list(std::vector<std::string>{})};
  tk::Var entry_var_{Obj(kHint)};
  tk::Var file_must_be_executable_var_{Obj::boolean(true)};
  tk::Var file_name_must_be_same_as_filter_name_var_{Obj::boolean(false)};
  tk::Var compare_from_end_to_start_var_{Obj::boolean(false)};
  tk::Var custom_ext_name_var_{Obj("")};
  tk::Var calculate_number_of_files_var_{Obj::boolean(false)};
  tk::Var print_file_path_info_to_stdout_var_{Obj::boolean(false)};
  tk::Var progress_var_{Obj(0)};
  // Empty means that no folder is chosen, and do_search then refuses to start.
  std::string work_search_dir_;
  // The found list's paths as the search gave them, row for row: a row shows
  // its path with every byte that is not UTF-8 replaced.
  std::vector<std::string> found_paths_;
  tk::Listbox found_book_listbox_;
  tk::Listbox filter_name_listbox_;
  tk::Entry entry_;
  tk::Label work_search_dir_info_;
  tk::Label search_info_;
  tk::Progressbar progress_bar_;
  std::shared_ptr<job_window::TitleMarquee> marquee_;
  // Null until the end of build; do_search and stop_search use it without a check.
  std::unique_ptr<job_window::JobRunner> runner_;
};

// Creates the widgets first and the marquee and runner last, since those two are given the paths
// of the status label and the progress bar. The bindings and button handlers reach the widgets
// through the members assigned here.
void SearchWindow::build(const std::shared_ptr<SearchWindow>& self) {
  fsu_window_ = tk::Toplevel(context_.owner, {.title = "FSU 快速搜索",
                                              .geometry = "1180x800",
                                              .icon = context_.icon_path,
                                              .resizable = true,
                                              .on_close = [self] { self->close_window(); },
                                              .kind = "search"});
  const std::string& w = fsu_window_.path();

  // The three regions.
  const tk::Frame found_book_info_frame(w);
  found_book_info_frame.pack({.side = "left", .fill = "both", .expand = true, .padx = 5, .pady = 10});
  const tk::Frame info_frame(w);
  info_frame.pack({.side = "top", .fill = "x", .padx = 10, .pady = 10});
  const tk::Frame option_frame(w);
  option_frame.pack({.side = "top", .fill = "both", .expand = true, .padx = 10, .pady = 10});

  // The found-books column: headings, the button row at the bottom, the lists between.
  const tk::Frame heading(found_book_info_frame.path());
  heading.pack({.side = "top", .fill = "x", .padx = 5, .pady = 5});
  tk::Label(heading.path(), {.text = "找到的書籍:", .font = semibold(12)})
      .pack({.side = "left", .padx = 10, .pady = 10});
  tk::Label(heading.path(), {.text = "篩選關鍵字列表:", .font = semibold(12)})
      .pack({.side = "right", .padx = 10, .pady = 10});

  const tk::Frame button_row(found_book_info_frame.path());
  // Packed before the lists because Tk's packer hands out space in packing order: when the window
  // shrinks, the lists give way and the buttons stay visible.
  button_row.pack({.side = "bottom", .fill = "x", .padx = 10, .pady = 10});

  const tk::Frame lists(found_book_info_frame.path());
  lists.pack({.side = "top", .fill = "both", .expand = true, .padx = 5, .pady = 5});
  const tk::Frame left(lists.path());
  left.pack({.side = "left", .fill = "both", .expand = true});
  const tk::Frame right(lists.path());
  right.pack({.side = "left", .fill = "both", .expand = true});

  found_book_listbox_ = tk::Listbox(left.path(), {.font = semibold(12), .listvariable = found_list_.name()});
  const tk::Scrollbar found_bar(left.path(), {.width = 28});
  found_bar.attach(found_book_listbox_);
  // The scrollbar goes in before its listbox for the same reason: a narrow column then cuts the
  // listbox and not the bar.
  found_bar.pack({.side = "right", .fill = "y"});
  found_book_listbox_.pack({.side = "left", .fill = "both", .expand = true, .anchor = "w", .padx = 10, .pady = 10});

  filter_name_listbox_ = tk::Listbox(right.path(), {.font = semibold(12), .listvariable = filter_name_var_.name()});
  const tk::Scrollbar filter_bar(right.path(),
                                 {.width = 28, .highlightcolor = "yellow", .highlightbackground = "yellow"});
  filter_bar.attach(filter_name_listbox_);
  filter_bar.pack({.side = "right", .fill = "y"});
  filter_name_listbox_.pack({.side = "left", .fill = "both", .expand = true, .anchor = "e", .padx = 10, .pady = 10});

  // One button of the row as data. Column 3 is left out of the table because the name entry is
  // placed there.
  struct ButtonSpec {
    int column;
    const char* text;
    const char* bg;
    const char* fg;
    void (SearchWindow::*handler)();
  };
  const ButtonSpec buttons[] = {
      {0, "開始搜索", "#85e2ff", "black", &SearchWindow::do_search},
      {1, "修改搜索路徑", "#85e2ff", "black", &SearchWindow::get_search_path},
      {2, "刪除選取項目", "#ffe645", "black", &SearchWindow::delete_now_selected_item},
      {4, "強制停止搜索", "red", "white", &SearchWindow::stop_search},
      {5, "保存找到的書籍", "#03f0fc", "black", &SearchWindow::save_all_found_book_to_config},
  };
  for (const ButtonSpec& b : buttons) {
    // The click handler outlives the local table, so it captures a copy of the member pointer
    // instead of a reference to the row.
    const auto handler = b.handler;
    job_window::action_button(button_row.path(), b.text, b.bg, b.fg, [self, handler] { ((*self).*handler)(); })
        .grid({.row = 0, .column = b.column, .padx = 5, .pady = 5});
  }
  // Starts with the hint as its text, and gray marks it as a hint; on_click and out_of_the_box
  // switch text and colour together.
  entry_ = tk::Entry(button_row.path(),
                     {.width = 15, .textvariable = entry_var_.name(), .font = semibold(11), .fg = "gray"});
  entry_.grid({.row = 0, .column = 3, .padx = 5, .pady = 5});

  // The status area.
  search_info_ = tk::Label(info_frame.path(), {.font = mono_bold(12)});
  search_info_.pack({.side = "top", .padx = 10, .pady = 10});
  progress_bar_ = tk::Progressbar(info_frame.path(), {.orient = "horizontal"});
  progress_bar_.pack({.side = "bottom", .fill = "x", .padx = 10, .pady = 10});

  // The options column.
  const std::string& o = option_frame.path();
  work_search_dir_info_ = tk::Label(o, {.text = kNoPath, .font = mono_bold(12)});
  work_search_dir_info_.pack({.padx = 10, .pady = 10});
  tk::Label(o, {.text = "過濾器", .font = mono_bold(12)}).pack({.padx = 10, .pady = 5});
  tk::Checkbutton(o, {.text = "檔案必須是可執行檔\n(.exe檔)", .variable = file_must_be_executable_var_.name()})
      .pack({.padx = 10, .pady = 5});
  tk::Checkbutton(o, {.text = "檔案名稱必須和識別\n名稱完全相同",
                      .variable = file_name_must_be_same_as_filter_name_var_.name()})
      .pack({.padx = 10, .pady = 5});
  tk::Checkbutton(o, {.text = "從檔案名稱尾部到\n開頭開始比對", .variable = compare_from_end_to_start_var_.name()})
      .pack({.padx = 10, .pady = 5});
  tk::Label(o, {.text = "自訂副檔名\n(所有檔案必須是此副檔名)"}).pack({.padx = 10, .pady = 2});
  tk::Entry(o, {.textvariable = custom_ext_name_var_.name()}).pack({.padx = 10, .pady = 5});
  tk::Label(o, {.text = "進度顯示", .font = mono_bold(12)}).pack({.padx = 10, .pady = 5});
  tk::Checkbutton(o, {.text = "計算指定搜索路徑檔案數量\n(如果檔案很多不推薦使用)",
                      .variable = calculate_number_of_files_var_.name()})
      .pack({.padx = 10, .pady = 5});
  tk::Checkbutton(o, {.text = "向標準輸出流輸出遞歸資訊\n(Debug專用)",
                      .variable = print_file_path_info_to_stdout_var_.name()})
      .pack({.padx = 10, .pady = 5});
  tk::Label(o, {.text = kHelpText, .font = mono_bold(10)}).pack({.padx = 10, .pady = 5});

  // The marquee, the job runner and the entry's handlers.
  marquee_ = job_window::TitleMarquee::create(w, search_info_.path(), "尚未開始搜索   ",
                                              job_window::TitleMarquee::Cycle::search);
  runner_ = std::make_unique<job_window::JobRunner>(
      job_window::JobWidgets{.window = w,
                             .status_label = search_info_.path(),
                             .progress_bar = progress_bar_.path(),
                             .progress_var = progress_var_.name(),
                             .show_found =
                                 [weak = std::weak_ptr<SearchWindow>(self)](std::vector<std::string> paths) {
                                   // The runner belongs to this object, so a shared pointer held
                                   // here would form a cycle that keeps both alive. With the weak
                                   // one, paths that arrive after the state is gone are dropped.
                                   if (const auto window = weak.lock()) window->show_found(std::move(paths));
                                 }},
      marquee_);
  marquee_->start();
  entry_.bind("<FocusOut>", [self] { self->out_of_the_box(); });
  entry_.bind("<FocusIn>", [self] { self->on_click(); });
  entry_.bind("<Return>", [self] { self->add_new_filter_name(); });
}

// Replaces the whole found list. Row i of the variable and found_paths_[i] describe the same file,
// and delete_now_selected_item and found_rows rely on that.
void SearchWindow::show_found(std::vector<std::string> paths) {
  std::vector<std::string> rows;
  rows.reserve(paths.size());
  for (const std::string& path : paths) rows.push_back(text::readable_utf8(path));
  found_list_.set(Obj::list(rows));
  // Moved last, since the loop above still reads the paths.
  found_paths_ = std::move(paths);
}

// Starts from the rows as the listbox shows them and swaps in the original path where showing it
// lost bytes. Rows beyond the end of found_paths_ are returned as shown.
std::vector<std::string> SearchWindow::found_rows() const {
  std::vector<std::string> rows = list_of(tk::call({found_book_listbox_.path(), "get", 0, "end"}));
  for (std::size_t i = 0; i < rows.size() && i < found_paths_.size(); ++i) {
    const std::string& path = found_paths_[i];
    // A path with the bytes 61 FF 62 is shown with its middle byte replaced, and saving that text
    // would name another file. The original is used only if its readable form equals the row, so a
    // row that does not match its path is left as shown.
    if (rows[i] != path && !text::is_valid_utf8(path) && text::readable_utf8(path) == rows[i]) rows[i] = path;
  }
  return rows;
}

void SearchWindow::get_search_path() {
  const std::string path = tk::choose_directory(fsu_window_.path());
  // Done before the check for an empty path, so the window gets the focus back after a cancelled
  // dialog too.
  focus_back();
  // Cancelling keeps the folder chosen earlier.
  if (path.empty()) return;
  work_search_dir_ = path;
  // The label may be gone by the time the dialog returns. It shows the shortened text, while
  // work_search_dir_ keeps the full path for the search.
  if (work_search_dir_info_.exists()) work_search_dir_info_.configure({.text = path_label_text(path)});
}

// Reads the rows from the widget, drops one and writes the rest back through the variable. With
// rows a, b, c and row 1 selected, the variable becomes a, c and the result is 1. No selection, or
// more than one row, changes nothing and gives nullopt.
std::optional<std::size_t> SearchWindow::delete_selected(const tk::Listbox& listbox, tk::Var& var) {
  try {
    std::vector<std::string> rows = list_of(tk::call({listbox.path(), "get", 0, "end"}));
    const std::vector<int> selected = listbox.selection();
    if (selected.size() != 1) return std::nullopt;
    const int index = selected.front();
    // Rows and selection come from two separate calls, so the index is checked against the rows
    // actually read before erase uses it.
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return std::nullopt;
    rows.erase(rows.begin() + index);
    var.set(Obj::list(rows));
    return static_cast<std::size_t>(index);
  } catch (const tk::TclError&) {
    // The list keeps its rows; nothing is reported.
    return std::nullopt;
  }
}

void SearchWindow::delete_now_selected_item() {
  // The path at the same index goes with the row; otherwise every later row would be paired with
  // its neighbour's path. The size check covers a row that has no stored path.
  if (const auto row = delete_selected(found_book_listbox_, found_list_); row && *row < found_paths_.size()) {
    found_paths_.erase(found_paths_.begin() + static_cast<std::ptrdiff_t>(*row));
  }
  // One press serves both lists: the filter list loses its selected row as well, if it has exactly
  // one. No other data runs parallel to it, so the returned row is not needed.
  delete_selected(filter_name_listbox_, filter_name_var_);
}

// Clears only the hint, so a name typed earlier survives when the entry gets the focus again.
void SearchWindow::on_click() {
  if (entry_.text() == kHint) {
    entry_var_.set(Obj(""));
    entry_.configure({.fg = "black"});
  }
}

// Counterpart of on_click: the hint returns only to an entry left empty.
void SearchWindow::out_of_the_box() {
  if (entry_.text().empty()) {
    entry_var_.set(Obj(kHint));
    entry_.configure({.fg = "gray"});
  }
}

// Appends the name exactly as typed, neither trimmed nor compared with the names already listed.
// An empty entry adds nothing.
void SearchWindow::add_new_filter_name() {
  const std::string name = entry_.text();
  if (name.empty()) return;
  std::vector<std::string> rows = list_of(filter_name_var_.get());
  rows.push_back(name);
  filter_name_var_.set(Obj::list(rows));
  // Emptied instead of reset to the hint, so the next name can be typed at once; out_of_the_box
  // restores the hint when the focus leaves.
  entry_var_.set(Obj(""));
}

// The marquee is stopped first because it works on this window, which destroy removes.
void SearchWindow::close_window() {
  marquee_->stop();
  fsu_window_.destroy();
}

// Runs the checks and questions first, so each refusal returns before a new job exists. Only then
// are the options collected and handed to the runner.
void SearchWindow::do_search() {
  const tk::Toplevel& win = fsu_window_;
  // The callback is optional, and calling an empty std::function would throw, so it is tested
  // before the call.
  if (context_.debug_mode && context_.debug_mode() && print_file_path_info_to_stdout_var_.truth()) {
    win.message_box({.kind = tk::BoxKind::warning,
                     .title = "警告",
                     .text = "在開啟Debug視窗時使用FSU搜索(且打開向標準輸出流輸出遞歸資訊功能)會導致視窗更新堵塞甚至停止運行(直到搜索結束)。"},
                    false);
    if (!win.ask_yes_no("資訊", "您確定要繼續嗎?")) return;
  }
  if (work_search_dir_.empty()) {
    win.show_warning("警告", "尚未選取路徑或路徑不可用!");
    return;
  }
  // "//server/share/books" has the drive part "//server/share" and is refused; "C:/books" has "C:"
  // and passes. The refused folder is also forgotten, so the next press asks for a path again.
  if (is_network_path(work_search_dir_)) {
    win.show_warning("警告", "不能在網路硬碟進行搜索!請為在 設定>掛載網路硬碟 為其分配一個磁碟機代號再嘗試搜索。");
    if (work_search_dir_info_.exists()) work_search_dir_info_.configure({.text = kNoPath});
    work_search_dir_.clear();
    return;
  }
  // Answering no leaves the running search untouched. After a yes the old job is told to stop
  // before the new one starts, as both report to the same status widgets.
  if (runner_->running()) {
    if (!win.ask_yes_no("資訊", "已有一個搜索器正在運行，需要停止目前的搜索器並開啟新工作嗎?")) return;
    runner_->stop();
  }
  // The window can be closed while one of the questions above is open, and the code below reads
  // the listbox, which would then no longer exist.
  if (!fsu_window_.exists()) return;
  // The request holds plain copies of the options, so changes made in the window after the start
  // do not reach this search.
  SearchRequest request;
  request.target_search_path = work_search_dir_;
  request.filter_list = list_of(tk::call({filter_name_listbox_.path(), "get", 0, "end"}));
  request.filter_dict.must_same_as_filter_name = file_name_must_be_same_as_filter_name_var_.truth();
  request.filter_dict.must_be_executable = file_must_be_executable_var_.truth();
  request.filter_dict.compare_from_end_to_start = compare_from_end_to_start_var_.truth();
  request.filter_dict.custom_ext_name = custom_ext_name_var_.str();
  request.calculate_number_of_files = calculate_number_of_files_var_.truth();
  request.print_file_path_info = print_file_path_info_to_stdout_var_.truth();
  const jobs::TreeJob::Settings settings = context_.job_settings;
  // The lambda captures locals by reference and moves the request out, so it is good for one call
  // only, made before do_search returns.
  auto job = runner_->start([&](std::shared_ptr<jobs::JobView> view) {
    return std::make_shared<FSearch>(std::move(request), std::move(view), settings);
  });
  if (context_.keep_job) context_.keep_job(job);
}

// The label is checked first because configuring a destroyed widget is a Tcl error.
void SearchWindow::stop_search() {
  runner_->stop();
  if (search_info_.exists()) search_info_.configure({.text = "正在停止..."});
}

// Takes the rows, gives each a distinct book name through name_table, adds them all in one
// registry call and then reports the ones that were refused. Rows "D:/a/x.exe" and "D:/b/x.exe"
// are saved as "x" and "x (1)".
void SearchWindow::save_all_found_book_to_config() {
  const tk::Toplevel& win = fsu_window_;
  std::vector<std::string> rows = found_rows();
  if (rows.empty()) {
    win.show_warning("警告", "書籍列表是空的，已取消操作。");
    return;
  }
  // The threshold itself already asks: 127 rows are saved at once, 128 bring up the question.
  if (rows.size() >= kSaveQuestionThreshold) {
    const tk::BoxAnswer answer =
        win.message_box({.kind = tk::BoxKind::warning,
                         .title = "警告",
                         .text = "書籍書量超過預設閥值(128)，您確定要繼續加入嗎?\n(加入期間可能使視窗暫時凍結)",
                         .buttons = tk::BoxButtons::ok_cancel},
                        false);
    if (answer != tk::BoxAnswer::ok) return;
  }
  qmx_message_with_timeout("保存中...", "資訊", "info", 200);
  // The list may have changed while the messages above were open, so it is read again. If the
  // listbox is gone, the rows of the first reading are saved.
  if (found_book_listbox_.exists()) rows = found_rows();
  // Every book in one rewrite of config.ini.
  const std::vector<std::pair<std::string, std::string>> books = name_table(rows);
  const std::vector<bool> added = registry_.add_books_full_process(books);
  std::string failed_info;
  for (std::size_t i = 0; i < books.size(); ++i) {
    // added runs parallel to books: entry i tells whether book i was accepted, so the registry has
    // to return one entry per book.
    if (added[i]) continue;
    // Names and paths can hold the raw bytes that found_rows gave back, so they are made readable
    // again for the message box.
    failed_info += text::readable_utf8(books[i].first) + ": " + text::readable_utf8(books[i].second) + "\n";
  }
  // Runs even when some books were refused, because the others are in the registry by then, and
  // before the result is shown.
  if (context_.reparse_quietly) context_.reparse_quietly();
  if (!failed_info.empty()) {
    win.show_warning("警告", "某些書籍加入失敗:\n" + failed_info +
                                 "\n如果您想要加入這些書籍，請刪除已被舊書籍占用的名稱，\n再嘗試保存一次。");
  } else {
    win.show_info("資訊", "所有書籍保存成功!");
  }
}

}  // namespace

// The local pointer ends with this call; the copies of it in the window's handlers keep the state
// alive from then on.
std::string build_search_window(const SearchWindowContext& context) {
  auto state = std::make_shared<SearchWindow>(context);
  state->build(state);
  return state->window().path();
}

}  // namespace folio::search
