// The schedule editor window.
#include "schedule_editor/schedule_editor.h"

#include <memory>
#include <optional>
#include <vector>

#include "background/core/schedule_line.h"
#include "config/writers.h"
#include "runtime/log.h"
#include "schedule_editor/core/schedule_input.h"
#include "tk/window.h"

namespace folio::schedule_editor {

namespace {

using tk::BoxKind;
using tk::Obj;

// The two samples in this text, 7:14:5 and 2024:4:27:14:5, have the part counts and order that the
// two conversions expect, so a change to either format has to be made here as well.
const char* const kHelpText =
    "定時開啟格式A: 星期:十:分\n定時開啟格式B: 年:月:日:十:分\n===========================\n"
    "# 星期用數字1~7代替，請勿使用中文或其他字元\n# 格式A開啟時間不受到年月日控制\n例: 2024/4/27下午2點5分開啟S本\n"
    "在可用書籍選擇S本並回到輸入框\n如果使用格式A瑱入'7:14:5'\n或是格式B瑱入'2024:4:27:14:5'\n"
    "# 不含撇號，不能同時使用兩種格式!\n\n新的排程資料會在排程視窗關閉後立即生效";
// The placeholders are real content of the entries' variables. The focus handlers recognise an
// untouched entry by comparing with these same strings, so filling and comparing must use one
// constant.
const char* const kWeekPlaceholder = "請輸入格式A...";
const char* const kDatePlaceholder = "請輸入格式B...";
// Ends in a space because one_selected_row appends the reason to it.
const char* const kNotSelectedWarning = "警告: 無法從listbox取得現在選取的項目。 ";
const char* const kNoReadableTime = "更改失敗! 選取的排程中沒有可讀取的時間，請刪除此排程後重新添加。";

// The family the other windows name too; where it is missing, Tk falls back
// as it does for them, and the CJK font gives the Chinese texts their glyphs.
tk::Font ui_font(int size) { return tk::Font{"Cascadia Mono SemiBold", size}; }

// What the time input makes for the chosen book.
struct TimeData {
  // For book S and the input 7:14:5 this is AutoOpen>[S]~[FORMAT-A=Week:7Hour:14Min:5].
  std::string time_string_data;  // the whole AutoOpen line
  std::string time_data_info;    // the time as the boxes show it
  std::string now_selected_book;
};

// A selected row: its text, or why there is none. A stale row no longer
// stands for what it showed; its list has been filled again.
struct Picked {
  // The callers answer the states differently: for `none` an action shows a box, while for `stale`
  // it stops without one, since the log line is written and the list already refilled. Only `ok`
  // comes with a text.
  enum State { none, stale, ok } state = none;
  std::string text;
};

// The one selected row of `list`, or nothing after the warning line.
std::optional<std::size_t> one_selected_row(const tk::Listbox& list) {
  const std::vector<int> selected = list.selection();
  // Both no row and several rows are refused, so a caller never has to choose among rows.
  if (selected.size() != 1) {
    log_line(std::string(kNotSelectedWarning) +
             (selected.empty() ? "no row is selected" : "more than one row is selected"));
    return std::nullopt;
  }
  return static_cast<std::size_t>(selected.front());
}

void log_stale_row(const char* list) {
  log_line(std::string("[warn]選取的項目已不是") + list + "顯示的資料，已重新整理列表，未執行任何操作。");
}

// One editor's state: its commands hold it, so it goes with the window.
class ScheduleEditor {
 public:
  // Only stores the context. The widgets and variables are made in build, because their commands
  // need the shared pointer that does not exist yet while the constructor runs.
  explicit ScheduleEditor(const ScheduleEditorContext& context) : context_(context) {}

  // Builds and fills the window; its commands hold `self`.
  static void build(const std::shared_ptr<ScheduleEditor>& self);
  const tk::Toplevel& window() const { return window_; }

 private:
  // The schedule list and the selections.
  ScheduleRows update_schedule_list();
  // Runs when the selection in the book list changes and shows the chosen name, shortened, in the
  // right column.
  void show_selected();
  Picked get_selected_book_name();
  Picked get_selected_schedule_data();
  void fill_book_list();

  // The time input.
  void on_click_e1();
  void on_click_e2();
  void out_of_the_box_e1();
  void out_of_the_box_e2();
  // Gives the line to write and its display text, or nothing once the reason has been shown or
  // logged; the actions can then simply stop.
  std::optional<TimeData> get_time_string_data();
  std::optional<Conversion> convert(bool week_format);

  // The actions.
  void add_book_to_schedule();
  void delete_selected_schedule();
  void change_selected_schedule_date();
  void change_selected_schedule_target_book_name();
  void clear_all_schedule_data();
  void exit_window();

  // `focus_back` is false where the caller forces the focus itself after the last box, and for the
  // not-an-integer error.
  void box(BoxKind kind, const std::string& title, const std::string& text, bool focus_back = true) const {
    window_.message_box({.kind = kind, .title = title, .text = text}, focus_back);
  }
  void force_focus() const { tk::focus_back(window_.path()); }

  // A copy, because the caller builds its context as a temporary that ends with the opening call,
  // while the commands go on using it.
  ScheduleEditorContext context_;
  tk::Toplevel window_;
  tk::Listbox book_listbox_;
  tk::Listbox schedule_listbox_;
  tk::Message now_selected_book_message_;
  tk::Entry week_format_input_box_;
  tk::Entry normal_date_format_input_box_;
  // Empty until build fills them. The widgets know their variable only by name, so these objects
  // are kept as long as the editor.
  std::unique_ptr<tk::Var> exists_books_for_listbox_;
  std::unique_ptr<tk::Var> exists_schedule_data_for_list_;
  std::unique_ptr<tk::Var> week_format_var_;
  std::unique_ptr<tk::Var> normal_date_format_var_;
  // True until the first fill. It lets show_selected return on an empty list without the warning
  // that one_selected_row would log.
  bool no_book_available_ = true;
  // The book names and schedule texts that the two lists were made from:
  // a selected row is checked against them before it is used.
  std::vector<std::string> shown_books_;
  // Starts as an empty list, not null, so the row check can read it at any time. Holding the
  // shared snapshot keeps the texts comparable after the program has replaced its list.
  std::shared_ptr<const std::vector<std::string>> shown_schedules_ = std::make_shared<const std::vector<std::string>>();
};

void ScheduleEditor::build(const std::shared_ptr<ScheduleEditor>& self) {
  ScheduleEditor& e = *self;
  // Each command made here carries its own copy of `self`. These copies are what keeps the editor
  // alive once the function that opened the window has returned.
  auto handler = [self](void (ScheduleEditor::*fn)()) { return [self, fn] { ((*self).*fn)(); }; };

  // 1-2. The window and the two lists' variables.
  e.window_ = tk::Toplevel(e.context_.owner, {.title = "排程編輯器",
                                              .geometry = "1350x800",
                                              .icon = e.context_.icon_path,
                                              .on_close = handler(&ScheduleEditor::exit_window),
                                              .kind = "schedule"});
  const std::string& w = e.window_.path();
  // Made before the listboxes, which are given the variables' names. From then on, setting a
  // variable is enough to change the rows shown.
  e.exists_books_for_listbox_ = std::make_unique<tk::Var>(Obj::list(std::vector<std::string>{}));
  e.exists_schedule_data_for_list_ = std::make_unique<tk::Var>(Obj::list(std::vector<std::string>{}));

  // 3. The two lists under their header strip.
  const tk::Frame listbox_frame(w);
  listbox_frame.pack({.side = "left", .fill = "both", .expand = true});
  const tk::Frame listbox_info_frame(listbox_frame.path());
  listbox_info_frame.pack({.side = "top", .fill = "x", .padx = 5, .pady = 5});
  const tk::Frame book_listbox_frame(listbox_frame.path());
  book_listbox_frame.pack({.side = "left", .fill = "both", .expand = true});
  tk::Message(listbox_info_frame.path(), {.text = "可用書籍列表:", .width = 100, .font = ui_font(11)})
      .pack({.side = "left", .fill = "y", .padx = 10, .pady = 10});
  // Tk's listboxes export their selection by default, and choosing in one would then clear the
  // other. Changing a schedule's book needs a row selected in both lists at once, so the export is
  // off for both.
  e.book_listbox_ = tk::Listbox(book_listbox_frame.path(), {.font = ui_font(12),
                                                          .listvariable = e.exists_books_for_listbox_->name(),
                                                          .exportselection = false});
  e.book_listbox_.pack({.side = "left", .fill = "both", .expand = true, .padx = 20, .pady = 20});
  const tk::Scrollbar scrollbar_for_book_listbox(book_listbox_frame.path(), {});
  scrollbar_for_book_listbox.pack({.side = "right", .fill = "y"});
  scrollbar_for_book_listbox.attach(e.book_listbox_);
  const tk::Frame schedule_listbox_frame(listbox_frame.path());
  schedule_listbox_frame.pack({.side = "right", .fill = "both", .expand = true});
  tk::Label(listbox_info_frame.path(), {.text = ":已排定的排程", .font = ui_font(11)})
      .pack({.side = "right", .fill = "y", .padx = 10, .pady = 10});
  e.schedule_listbox_ = tk::Listbox(schedule_listbox_frame.path(),
                                  {.font = ui_font(12),
                                   .listvariable = e.exists_schedule_data_for_list_->name(),
                                   .exportselection = false});
  e.schedule_listbox_.pack({.side = "left", .fill = "both", .expand = true, .padx = 20, .pady = 20});
  const tk::Scrollbar scrollbar_for_schedule_listbox(schedule_listbox_frame.path(), {});
  scrollbar_for_schedule_listbox.pack({.side = "right", .fill = "y"});
  scrollbar_for_schedule_listbox.attach(e.schedule_listbox_);

  // 4. The books as the registry holds them before this window's own parse.
  e.fill_book_list();

  // 5-7. The column on the right: the chosen book, the help text, the two
  // entries with their placeholders and the buttons.
  const tk::Frame operate_frame(w);
  operate_frame.pack({.side = "right", .padx = 25});
  e.now_selected_book_message_ = tk::Message(operate_frame.path(), {.text = "尚未選擇", .width = 100, .font = ui_font(10)});
  e.now_selected_book_message_.grid({.row = 0, .column = 0, .padx = 10, .pady = 10});
  tk::Label(operate_frame.path(), {.text = kHelpText, .font = ui_font(10)})
      .grid({.row = 1, .column = 0, .padx = 10, .pady = 10});
  // The variable already holds the placeholder when the entry is made, and the gray text colour
  // marks it as a hint; the focus handlers switch both together.
  e.week_format_var_ = std::make_unique<tk::Var>(Obj(kWeekPlaceholder));
  e.week_format_input_box_ =
      tk::Entry(operate_frame.path(), {.width = 40, .textvariable = e.week_format_var_->name(), .fg = "gray"});
  e.normal_date_format_var_ = std::make_unique<tk::Var>(Obj(kDatePlaceholder));
  e.normal_date_format_input_box_ =
      tk::Entry(operate_frame.path(), {.width = 40, .textvariable = e.normal_date_format_var_->name(), .fg = "gray"});
  e.week_format_input_box_.grid({.row = 2, .column = 0, .padx = 10, .pady = 10});
  e.normal_date_format_input_box_.grid({.row = 3, .column = 0, .padx = 10, .pady = 10});

  const tk::Frame btn_frame(operate_frame.path(), {.bg = "#F0F0F0"});
  btn_frame.grid({.row = 4, .column = 0, .padx = 10, .pady = 10});
  // One button per entry. `row` and `column` count within the parent's own grid, so the same
  // numbers can appear under another parent, and `command` is a member function that `handler`
  // ties to this editor.
  struct ButtonSpec {
    const tk::Frame* parent;
    const char* text;
    void (ScheduleEditor::*command)();
    const char* bg;
    const char* fg;
    int padx;
    int row;
    int column;
  };
  // The last button belongs to operate_frame and takes row 5 there, below btn_frame in row 4,
  // which keeps clearing everything apart from the four actions on a selected row.
  const ButtonSpec buttons[] = {
      {&btn_frame, "添加至排程表", &ScheduleEditor::add_book_to_schedule, "#85e2ff", "black", 10, 0, 0},
      {&btn_frame, "刪除選取的排程", &ScheduleEditor::delete_selected_schedule, "#eb4034", "white", 10, 0, 1},
      {&btn_frame, "更改排定時間", &ScheduleEditor::change_selected_schedule_date, "#49eb34", "black", 10, 1, 0},
      {&btn_frame, "更改指定書籍", &ScheduleEditor::change_selected_schedule_target_book_name, "#34e2eb", "black", 12,
       1, 1},
      {&operate_frame, "清除所有排程", &ScheduleEditor::clear_all_schedule_data, "#9334eb", "white", 10, 5, 0},
  };
  for (const ButtonSpec& b : buttons) {
    // `padx` and `pady` in the options are the space inside the button; those given to grid are
    // the distance around it.
    tk::Button(b.parent->path(), {.text = b.text,
                                  .bg = b.bg,
                                  .fg = b.fg,
                                  .borderwidth = 2,
                                  .relief = "groove",
                                  .padx = b.padx,
                                  .pady = 10,
                                  .command = handler(b.command)})
        .grid({.row = b.row, .column = b.column, .padx = 10, .pady = 10});
  }

  // 8. The file as it stands now, without boxes.
  e.context_.reparse_quietly();

  // 9. The focus handlers and the book list's selection (the close box was
  // bound with the window).
  e.week_format_input_box_.bind("<FocusOut>", handler(&ScheduleEditor::out_of_the_box_e1));
  // Entering one entry empties the other, so that normally only one format holds text by the time
  // an action reads them.
  e.week_format_input_box_.bind("<FocusIn>", handler(&ScheduleEditor::on_click_e1));
  e.normal_date_format_input_box_.bind("<FocusOut>", handler(&ScheduleEditor::out_of_the_box_e2));
  e.normal_date_format_input_box_.bind("<FocusIn>", handler(&ScheduleEditor::on_click_e2));
  e.book_listbox_.on_select(handler(&ScheduleEditor::show_selected));

  // 10-12. The schedules, and the warning about those whose book is missing.
  const std::string warning = missing_books_warning(e.update_schedule_list().book_not_found);
  // Shown last, when the lists are filled and every handler is bound, so the window behind the box
  // is already complete.
  if (!warning.empty()) e.box(BoxKind::warning, "警告", warning);
}

// ---------------------------------------------------------------- the lists

void ScheduleEditor::fill_book_list() {
  // The remembered names, the flag and the visible rows all come from this one read of the
  // registry. Reading it again for the rows could give a different list, and the row check would
  // then compare the wrong names.
  shown_books_ = context_.registry.books_dict().names();
  no_book_available_ = shown_books_.empty();
  exists_books_for_listbox_->set(Obj::list(shown_books_));
}

ScheduleRows ScheduleEditor::update_schedule_list() {
  // The snapshot is taken once and used both for the rows and for shown_schedules_, so row i on
  // the screen always stands for text i of the remembered list, even if the program replaces its
  // schedules meanwhile.
  const std::shared_ptr<const std::vector<std::string>> texts = context_.auto_open_list.get();
  // Also fetched once, so all rows are judged against the same set of books.
  const books::BooksDict books = context_.registry.books_dict();
  ScheduleRows rows = schedule_rows(*texts, [&](const std::string& name) { return books.contains(name); });
  // The rows are display texts, some with a leading "*". The stored texts are remembered
  // separately, because the writers look for those in the configuration file.
  exists_schedule_data_for_list_->set(Obj::list(rows.rows));
  shown_schedules_ = texts;
  return rows;
}

void ScheduleEditor::show_selected() {
  // With no books there is nothing to choose, and the column keeps its "not chosen yet" text.
  if (no_book_available_) return;
  const Picked book = get_selected_book_name();
  if (book.state != Picked::ok) return;
  now_selected_book_message_.configure({.text = selected_book_message(book.text)});
}

// Trusts a selected row only while the registry still has the same name at that row as the list on
// the screen.
Picked ScheduleEditor::get_selected_book_name() {
  const std::optional<std::size_t> row = one_selected_row(book_listbox_);
  if (!row) return {};
  const std::vector<std::string> names = context_.registry.books_dict().names();
  // With A, B, C shown and A gone from the registry, row 1 stands for C while the user sees B; the
  // names differ and the choice is refused. The bounds are tested first, since either list may be
  // the shorter one.
  if (*row < names.size() && *row < shown_books_.size() && names[*row] == shown_books_[*row]) {
    return {Picked::ok, names[*row]};
  }
  // The books changed since the list was made: it follows them again.
  log_stale_row("可用書籍列表");
  // The old index would point at another name after the refill, so the selection is dropped and
  // the user has to choose again.
  book_listbox_.selection_clear();
  fill_book_list();
  return {Picked::stale, {}};
}

// Works like get_selected_book_name, and returns the schedule's stored text, not the row on the
// screen.
Picked ScheduleEditor::get_selected_schedule_data() {
  const std::optional<std::size_t> row = one_selected_row(schedule_listbox_);
  if (!row) return {};
  const std::shared_ptr<const std::vector<std::string>> texts = context_.auto_open_list.get();
  // Comparing the texts catches an edit or a removal that shifted the rows. Without it, a delete
  // or change could hit a schedule the user did not choose.
  if (*row < texts->size() && *row < shown_schedules_->size() && (*texts)[*row] == (*shown_schedules_)[*row]) {
    return {Picked::ok, (*texts)[*row]};
  }
  log_stale_row("排程列表");
  schedule_listbox_.selection_clear();
  update_schedule_list();
  return {Picked::stale, {}};
}

// ---------------------------------------------------------------- the time input

void ScheduleEditor::on_click_e1() {
  // Text the user has typed stays when the entry is entered again; only the placeholder is taken
  // away.
  if (week_format_var_->str() == kWeekPlaceholder) {
    week_format_var_->set(Obj(""));
    week_format_input_box_.configure({.fg = "black"});
  }
  // The other entry is emptied whatever it holds, typed text included, because only one format may
  // be used at a time.
  normal_date_format_var_->set(Obj(""));
  normal_date_format_input_box_.configure({.fg = "black"});
}

// The mirror of on_click_e1, with the date entry kept and the week entry emptied.
void ScheduleEditor::on_click_e2() {
  if (normal_date_format_var_->str() == kDatePlaceholder) {
    normal_date_format_var_->set(Obj(""));
    normal_date_format_input_box_.configure({.fg = "black"});
  }
  week_format_var_->set(Obj(""));
  week_format_input_box_.configure({.fg = "black"});
}

void ScheduleEditor::out_of_the_box_e1() {
  // The hint returns only to an empty entry. Moving straight to the other entry empties this one
  // again, as the focus leaves here before it arrives there.
  if (!week_format_var_->str().empty()) return;
  week_format_var_->set(Obj(kWeekPlaceholder));
  week_format_input_box_.configure({.fg = "gray"});
}

void ScheduleEditor::out_of_the_box_e2() {
  if (!normal_date_format_var_->str().empty()) return;
  normal_date_format_var_->set(Obj(kDatePlaceholder));
  normal_date_format_input_box_.configure({.fg = "gray"});
}

// One of the two conversions with its boxes: the focus is forced after the
// format error, not after the not-an-integer box.
std::optional<Conversion> ScheduleEditor::convert(bool week_format) {
  // Read once before the focus is moved, so what is converted is the text as it stood when the
  // action began, whatever the focus handlers write afterwards.
  const std::string typed = (week_format ? week_format_var_ : normal_date_format_var_)->str();
  force_focus();
  if (!week_format) force_focus();
  Conversion c = week_format ? convert_week_format(typed) : convert_normal_date_format(typed);
  if (c.status) {
    if (week_format) force_focus();
    return c;
  }
  // The comparison tells the two kinds of failure apart by their text, so the format error must be
  // exactly kFormatError, with nothing added.
  box(BoxKind::error, "錯誤", c.error_box, c.error_box == kFormatError);
  return std::nullopt;
}

// Checks the book first, then the entries, then the format, and stops at the first problem.
// Nothing is written here, so a refused input leaves the configuration file as it was.
std::optional<TimeData> ScheduleEditor::get_time_string_data() {
  const Picked book = get_selected_book_name();
  if (book.state == Picked::stale) return std::nullopt;
  if (book.state == Picked::none) {
    box(BoxKind::error, "錯誤", "尚未選擇書籍。");
    return std::nullopt;
  }
  // A placeholder counts as text here, so pressing a button with both entries untouched also ends
  // in this box and leaves both empty.
  if (!week_format_var_->str().empty() && !normal_date_format_var_->str().empty()) {
    box(BoxKind::error, "錯誤", "無法同時使用兩種格式!");
    week_format_var_->set(Obj(""));
    normal_date_format_var_->set(Obj(""));
    return std::nullopt;
  }
  // Stays empty when neither entry holds text. A failed conversion leaves it empty too and has
  // shown its own box by then, so the general message below follows as a second one.
  std::optional<Conversion> converted;
  if (!week_format_var_->str().empty()) {
    converted = convert(true);
  } else if (!normal_date_format_var_->str().empty()) {
    converted = convert(false);
  }
  if (!converted) {
    box(BoxKind::error, "錯誤", "轉換時間格式失敗。");
    return std::nullopt;
  }
  log_line("[info]Schedule BookName : " + book.text + " TimeData : " + converted->result);
  // The brackets and "~" enclose the book and the time; change_selected_schedule_date passes this
  // same whole line on as the replacement for the old one.
  return TimeData{"AutoOpen>[" + book.text + "]~[" + converted->result + "]", converted->result_info, book.text};
}

// ---------------------------------------------------------------- the actions

void ScheduleEditor::add_book_to_schedule() {
  force_focus();
  const std::optional<TimeData> data = get_time_string_data();
  if (!data) return;
  // The order matters: the file is written, then parsed again, and only then is the list filled
  // from the parsed schedules. Refreshing earlier would show the state before the write.
  config::write_new_line_to_config(context_.cfg_path, config::auto_open_line(data->time_string_data));
  context_.reparse_quietly();
  update_schedule_list();
  box(BoxKind::info, "資訊", "書籍 " + data->now_selected_book + " 將會在時間 " + data->time_data_info + " 自動開啟!");
}

void ScheduleEditor::delete_selected_schedule() {
  const Picked schedule = get_selected_schedule_data();
  // No box is needed: the list has just been refilled under the user, who has to select again
  // before anything is deleted.
  if (schedule.state == Picked::stale) return;
  if (schedule.state == Picked::none) {
    box(BoxKind::warning, "警告", "尚未選取排程!");
    return;
  }
  // The line is looked up by the schedule's stored text, not by its row, since rows count
  // schedules and not lines of the file.
  config::delete_match_line_in_config(context_.cfg_path, schedule.text, true);
  context_.reparse_quietly();
  update_schedule_list();
}

void ScheduleEditor::change_selected_schedule_date() {
  const Picked schedule = get_selected_schedule_data();
  // All the boxes in this method leave the focus alone, because every branch, the stale one
  // included, ends at the single force_focus at the bottom.
  if (schedule.state == Picked::none) {
    box(BoxKind::warning, "警告", "尚未選取排程!", false);
  } else if (schedule.state == Picked::ok && !background::match_schedule(schedule.text)) {
    // No schedule line could be found by it: nothing is asked or written.
    box(BoxKind::error, "錯誤", kNoReadableTime, false);
  } else if (schedule.state == Picked::ok) {
    // Without usable input nothing is written, and the reason has already been given, so there is
    // no else branch.
    if (const std::optional<TimeData> data = get_time_string_data()) {
      // The result is kept while the file is parsed again and the list refreshed. Both happen even
      // when no line matched, so that the message appears over a list that shows what the file
      // holds.
      const bool changed = context_.retime(schedule.text, data->time_string_data, window_.path());
      context_.reparse_quietly();
      update_schedule_list();
      if (changed) {
        box(BoxKind::info, "資訊", "更改成功!", false);
        box(BoxKind::info, "資訊",
            "書籍 " + data->now_selected_book + " 將會在新時間 " + data->time_data_info + " 自動開啟!", false);
      } else {
        // No line held the schedule: the file was not changed.
        box(BoxKind::error, "錯誤", "更改失敗! 設定檔中找不到選取的排程。", false);
      }
    }
  }
  force_focus();
}

void ScheduleEditor::change_selected_schedule_target_book_name() {
  // Both selections are read before either is judged, so if both lists are out of date, one click
  // refreshes both.
  const Picked schedule = get_selected_schedule_data();
  const Picked book = get_selected_book_name();
  if (schedule.state == Picked::stale || book.state == Picked::stale) return;
  // The book is asked for first: with nothing selected in either list, only this box appears.
  if (book.state == Picked::none) {
    box(BoxKind::error, "錯誤", "尚未選取要更換的新書籍! 請在可用書籍列表選取書籍再嘗試更換一次。");
    return;
  }
  if (schedule.state == Picked::none) {
    box(BoxKind::warning, "警告", "尚未選取排程!");
    return;
  }
  // Passes the stored text, which identifies the schedule, and the bare book name; the list is
  // refreshed only when the change succeeded.
  if (context_.retarget(schedule.text, book.text, window_.path())) {
    update_schedule_list();
    box(BoxKind::info, "資訊", "更新成功!", false);
  } else {
    box(BoxKind::error, "資訊", "更新失敗", false);
  }
  force_focus();
}

void ScheduleEditor::clear_all_schedule_data() {
  // Every line the reader takes as a schedule goes, whatever the case of its
  // command.
  const bool written = config::delete_command_lines(context_.cfg_path, config::Command::auto_open);
  context_.reparse_quietly();
  if (written) {
    // Rows and remembered texts are emptied together. If the old texts stayed, the row check would
    // go on comparing against schedules no longer on the screen.
    exists_schedule_data_for_list_->set(Obj::list(std::vector<std::string>{}));
    shown_schedules_ = std::make_shared<const std::vector<std::string>>();
    box(BoxKind::info, "資訊", "清除成功!");
  } else {
    // The file could not be rewritten and keeps its schedules: the list
    // shows what it holds.
    update_schedule_list();
    box(BoxKind::error, "錯誤", "清除失敗! 設定檔中仍有排程。");
  }
}

void ScheduleEditor::exit_window() {
  // Copied out before the window is destroyed: that drops the commands which own the editor, so
  // context_ may be gone by the time the callback runs.
  const std::function<void()> restart = context_.restart_schedule_thread;
  window_.destroy();
  log_line("[info]正在重啟背景程式以套用新排程表...");
  // Runs on every close, changed or not, and is what makes the background program take up the
  // edited schedules.
  restart();
}

}  // namespace

std::string build_schedule_editor_window(const ScheduleEditorContext& context) {
  // This pointer ends with the function; the copies held by the window's commands take over, which
  // is why build must have bound them before the return. The path is handed out so that the caller
  // can name the window without owning the editor.
  auto editor = std::make_shared<ScheduleEditor>(context);
  ScheduleEditor::build(editor);
  return editor->window().path();
}

}  // namespace folio::schedule_editor
