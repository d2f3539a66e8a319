#include "books/core/book_registry.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <span>

#include "config/config_file.h"
#include "config/line_check.h"
#include "config/value_patterns.h"
#include "config/writers.h"
#include "runtime/errors.h"
#include "runtime/log.h"
#include "text/utf8.h"

namespace folio::books {

namespace {

constexpr std::string_view kUrlMarker = "url=";

bool starts_with_marker_any_case(std::string_view v) {
  if (v.size() < kUrlMarker.size()) return false;
  for (std::size_t i = 0; i < kUrlMarker.size(); ++i) {
    char c = v[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUrlMarker[i]) return false;
  }
  return true;
}

std::string remove_all(std::string_view text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0;;) {
    const std::size_t hit = text.find(what, pos);
    out.append(text.substr(pos, hit == std::string_view::npos ? std::string_view::npos : hit - pos));
    if (hit == std::string_view::npos) return out;
    pos = hit + what.size();
  }
}

// A malformed "Add" line: a stripped line that begins with "Add" (case
// counts) and lacks the Add line's shape, "Add>{(.*)}~{(.*)}".
//
// This is no second rule for reading a line, and it differs from
// config::reads_as_book on purpose. reads_as_book answers which book a line
// is, so it must read the line as the reader does (the command in any case,
// quotation marks removed): every line the reader would load as the book
// goes, and the book does not come back at the next parse. This one only
// tidies away, in the delete of one book, lines spelled as this program
// writes its own Add lines ("Add", case counting) that no longer have their
// shape; none of them registers a book, so what the reader loads does not
// depend on it. Read in any case, it would also drop lines that the user
// wrote in another spelling and that are no book lines at all (such as
// "ADD >{X}~{/x}", an unknown command to the reader), which the delete keeps.
bool malformed_add_line(std::string_view line) {
  return line.starts_with("Add") && !(line.starts_with("Add>") && config::match_braced_pair(line.substr(4)));
}

// The delete of one book keeps a line unless it is blank, a line that the
// reader reads as that book, or a malformed "Add" line.
bool kept_by_book_delete(std::string_view line, std::string_view book_name) {
  return !config::is_blank(line) && !config::reads_as_book(line, book_name) && !malformed_add_line(line);
}

// The delete of every book keeps a line unless it is blank or a line that
// the reader takes as a book (an Add command in any case).
bool kept_by_delete_all(std::string_view line) {
  return !config::is_blank(line) && !config::reads_as(line, config::Command::add);
}

// A rewrite of config.ini in two steps: reading the file and keeping the
// lines a delete keeps, then appending lines and replacing the file. Each
// step gives the failure's description when it fails; after a failure the
// file stays as it was.
class ConfigRewrite {
 public:
  explicit ConfigRewrite(const std::filesystem::path& cfg_path) : cfg_path_(cfg_path) {}

  std::optional<std::string> read(const std::function<bool(const std::string&)>& keep) {
    try {
      lines_ = config::read_config_lines(cfg_path_);
    } catch (const std::exception& e) {
      return runtime::failure_text(e);
    }
    std::erase_if(lines_, [&](const std::string& line) { return !keep(line); });
    return std::nullopt;
  }

  // An appended line that would not read back as meant fails the write.
  std::optional<std::string> write(std::span<const config::NewLine> appended) {
    lines_.reserve(lines_.size() + appended.size());
    try {
      for (const config::NewLine& line : appended) {
        config::check_new_line(line);
        lines_.push_back(line.text);
      }
      config::write_config_lines(cfg_path_, lines_);
    } catch (const std::exception& e) {
      return runtime::failure_text(e);
    }
    return std::nullopt;
  }

 private:
  const std::filesystem::path& cfg_path_;
  std::vector<std::string> lines_;
};

struct RewriteFailure {
  bool reading;
  std::string text;
};

// Both steps of a rewrite at once.
std::optional<RewriteFailure> rewrite_config(const std::filesystem::path& cfg_path,
                                             const std::function<bool(const std::string&)>& keep,
                                             std::span<const config::NewLine> appended) {
  ConfigRewrite rewrite(cfg_path);
  if (std::optional<std::string> failure = rewrite.read(keep)) return RewriteFailure{true, std::move(*failure)};
  if (std::optional<std::string> failure = rewrite.write(appended)) return RewriteFailure{false, std::move(*failure)};
  return std::nullopt;
}

bool holds_line_break_or_arrow(std::string_view text) {
  return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos ||
         text.find('>') != std::string_view::npos;
}

// The warning line for a name and book value that cannot be registered. The
// configuration reader's books pass this, since they come from Add lines.
const char* validity_warning(std::string_view book_name, std::string_view book_path) {
  if (book_name.empty()) return "[warn]書籍名稱不能是None或空字串";
  if (book_path.empty()) return "[warn]書籍執行檔案路徑不能是None或空字串";
  // A line break or ">" would break the book's Add line.
  if (holds_line_break_or_arrow(book_name) || holds_line_break_or_arrow(book_path)) {
    return "[warn]書籍名稱和執行檔案路徑不能包含換行或\">\"";
  }
  return nullptr;
}

// The same, and also for a book whose Add line would not read back as this
// book: the registry's check of every book that is to be written.
const char* storable_warning(std::string_view book_name, std::string_view book_path) {
  if (const char* warning = validity_warning(book_name, book_path)) return warning;
  if (config::reads_back(config::add_line(book_name, book_path))) return nullptr;
  if (!text::is_valid_utf8(book_name) || !text::is_valid_utf8(book_path)) {
    return "[warn]書籍名稱和執行檔案路徑必須是有效的UTF-8文字";
  }
  return "[warn]書籍名稱和執行檔案路徑寫入設定檔後無法原樣讀回(不能包含引號，執行檔案路徑不能包含\"}~{\")";
}

constexpr std::string_view kMemoryCheckFailed = "[err]書籍資訊檢查不通過，已取消加入至映射表工作";

}  // namespace

BookEntry BookEntry::from_exec_path(std::string path) { return BookEntry(false, std::move(path)); }
BookEntry BookEntry::from_url(std::string address) { return BookEntry(true, std::move(address)); }

BookEntry BookEntry::from_book_value(std::string value) {
  if (!starts_with_marker_any_case(value)) return from_exec_path(std::move(value));
  return from_url(remove_all(std::string_view(value).substr(kUrlMarker.size()), kUrlMarker));
}

std::string BookEntry::book_value() const { return view().book_value(); }

BookView BookEntry::view() const { return BookView(url_, text_); }

std::string BookView::book_value() const {
  return url_ ? std::string(kUrlMarker).append(text_) : std::string(text_);
}

BookEntry BookView::entry() const {
  return url_ ? BookEntry::from_url(std::string(text_)) : BookEntry::from_exec_path(std::string(text_));
}

BooksDict::BooksDict() : data_(std::make_shared<Data>()) {}

BooksDict::Data& BooksDict::own() {
  if (data_.use_count() != 1) {
    data_ = std::make_shared<Data>(*data_);
  } else {
    // The last other copy may have gone on another thread: what it read of
    // the table comes before this copy's changes.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *data_;
}

const BookView* BooksDict::find(std::string_view name) const {
  const auto it = data_->items.find(name);
  return it == data_->items.end() ? nullptr : &it->second;
}

void BooksDict::keep_text(std::shared_ptr<const void> owner, std::string_view text) {
  own().texts.push_back({std::move(owner), text});
}

bool BooksDict::keeps(std::string_view part) const {
  const std::less_equal<const char*> at_most;
  return std::any_of(data_->texts.rbegin(), data_->texts.rend(), [&](const KeptText& kept) {
    return at_most(kept.text.data(), part.data()) &&
           at_most(part.data() + part.size(), kept.text.data() + kept.text.size());
  });
}

bool BooksDict::insert_last(std::string_view name, BookView entry) {
  if (keeps(name) && keeps(entry.text_)) return own().items.try_emplace(name, entry).second;
  if (contains(name)) return false;
  // One text of the table's own holds both.
  auto text = std::make_shared<std::string>(name);
  text->append(entry.text_);
  name = std::string_view(*text).substr(0, name.size());
  entry.text_ = std::string_view(*text).substr(name.size());
  Data& data = own();
  data.texts.push_back({text, *text});
  data.items.try_emplace(name, entry);
  return true;
}

std::optional<BookEntry> BooksDict::take(std::string_view name) {
  if (!contains(name)) return std::nullopt;
  Map& items = own().items;
  auto it = items.find(name);
  BookEntry entry = it->second.entry();
  items.erase(it);
  return entry;
}

void BooksDict::clear() {
  if (data_.use_count() != 1) {
    data_ = std::make_shared<Data>();
    return;
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  data_->items.clear();
  data_->texts.clear();
}

std::vector<std::string> BooksDict::names() const {
  std::vector<std::string> out;
  out.reserve(data_->items.size());
  for (const auto& item : data_->items) out.emplace_back(item.first);
  return out;
}

bool add_book_to_book_dict(BooksDict& books_dict, std::string_view book_name, std::string_view book_value,
                           std::string& log_block) {
  if (const char* warning = validity_warning(book_name, book_value)) {
    log_block.append(warning).append("\n").append(kMemoryCheckFailed).append("\n");
    return false;
  }
  // A further marker in a web book's value is removed in a copy of its own.
  std::string address;
  BookView entry = BookView::exec_path_of(book_value);
  if (starts_with_marker_any_case(book_value)) {
    const std::string_view rest = book_value.substr(kUrlMarker.size());
    if (rest.find(kUrlMarker) == std::string_view::npos) {
      entry = BookView::url_of(rest);
    } else {
      address = remove_all(rest, kUrlMarker);
      entry = BookView::url_of(address);
    }
  }
  if (!books_dict.insert_last(book_name, entry)) {
    log_block.append("[err]書籍 ").append(book_name).append(" 已存在，已取消加入至映射表工作\n");
    return false;
  }
  append_added_line(log_block, book_name);
  return true;
}

void append_added_line(std::string& log_block, std::string_view book_name) {
  log_block.append("[OpenBook]Book name \"").append(book_name).append("\" added to books dict!\n");
}

void write_log_block(std::string& log_block) {
  if (log_block.empty()) return;
  log_block.pop_back();
  log_line(log_block);
  log_block.clear();
}

void ParsedBooks::keep_text(std::shared_ptr<const void> owner, std::string_view text, std::size_t lines) {
  books_.keep_text(std::move(owner), text);
  books_.reserve(lines);
}

bool ParsedBooks::add_book(std::string_view book_name, std::string_view book_value, std::string& log_block) {
  return add_book_to_book_dict(books_, book_name, book_value, log_block);
}

void ParsedBooks::write_added_lines(const std::function<void(std::string_view)>& write) const {
  // In pieces, so that no memory holds the lines of many books at once.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string block;
  block.reserve(2 * kPiece);
  for (const auto& book : books_) {
    append_added_line(block, book.first);
    if (block.size() >= kPiece) {
      write(block);
      block.clear();
    }
  }
  write(block);
}

std::shared_ptr<config::BookTable> new_parsed_books() { return std::make_shared<ParsedBooks>(); }

BookRegistry::BookRegistry(std::filesystem::path cfg_path) : cfg_path_(std::move(cfg_path)) {}

std::size_t BookRegistry::get_length_of_books() const {
  std::lock_guard lock(mutex_);
  return books_dict_.size();
}

void BookRegistry::restore_books_dict() {
  std::lock_guard lock(mutex_);
  books_dict_.clear();
}

bool BookRegistry::check_if_book_exist(std::string_view book_name) const {
  std::lock_guard lock(mutex_);
  return books_dict_.contains(book_name);
}

bool BookRegistry::check_book_info_validity(std::string_view book_name, std::string_view book_path) {
  if (const char* warning = storable_warning(book_name, book_path)) {
    log_line(warning);
    return false;
  }
  return true;
}

bool BookRegistry::add_book_to_book_dict(std::string_view book_name, std::string_view book_value) {
  std::string log_block;
  const bool added = add_to_memory(book_name, book_value, log_block);
  write_log_block(log_block);
  return added;
}

bool BookRegistry::add_to_memory(std::string_view book_name, std::string_view book_value, std::string& log_block) {
  if (const char* warning = storable_warning(book_name, book_value)) {
    log_block.append(warning).append("\n").append(kMemoryCheckFailed).append("\n");
    return false;
  }
  std::lock_guard lock(mutex_);
  return books::add_book_to_book_dict(books_dict_, book_name, book_value, log_block);
}

bool BookRegistry::del_book_from_book_dict(std::string_view book_name) {
  std::lock_guard lock(mutex_);
  return books_dict_.take(book_name).has_value();
}

std::pair<bool, std::optional<std::string>> BookRegistry::get_book_value(std::string_view book_name) const {
  std::optional<BookEntry> entry = find_book(book_name);
  if (!entry) {
    log_line("[err]書籍 " + std::string(book_name) + " 不存在");
    return {false, std::nullopt};
  }
  return {true, entry->book_value()};
}

bool BookRegistry::add_book_to_config(std::string_view book_name, std::string_view book_path) {
  if (!check_book_info_validity(book_name, book_path)) {
    log_line("[err]書籍資訊檢查不通過，已取消加入至設定檔工作");
    return false;
  }
  config::create_config(cfg_path_);  // a failure here reaches the caller
  const config::NewLine line = config::add_line(book_name, book_path);
  const auto failure = rewrite_config(cfg_path_, [](const std::string&) { return true; }, {&line, 1});
  if (failure) {
    log_line((failure->reading ? "[err]讀取設定檔時發生錯誤。 " : "[err]更新設定檔時發生錯誤。 ") + failure->text);
    return false;
  }
  log_line("[info]新增 " + std::string(book_name) + " 到配置檔案");
  return true;
}

bool BookRegistry::del_book_from_config(std::string_view book_name) {
  const auto failure =
      rewrite_config(cfg_path_, [&](const std::string& line) { return kept_by_book_delete(line, book_name); }, {});
  if (failure) {
    log_line("[err]從設定檔刪除書籍失敗。 " + failure->text);
    return false;
  }
  return true;
}

bool BookRegistry::delete_all_book() {
  const auto failure = rewrite_config(cfg_path_, [](const std::string& line) { return kept_by_delete_all(line); }, {});
  if (failure) {
    log_line("[err]從設定檔刪除所有書籍失敗。 " + failure->text);
    return false;
  }
  restore_books_dict();
  return true;
}

bool BookRegistry::add_book_full_process(std::string_view book_name, std::string_view book_path) {
  return add_book_to_book_dict(book_name, book_path) && add_book_to_config(book_name, book_path);
}

std::vector<bool> BookRegistry::add_books_full_process(const std::vector<std::pair<std::string, std::string>>& books) {
  // Memory first, each book's log lines kept for it.
  std::vector<std::string> logs(books.size());
  std::vector<bool> in_memory(books.size(), false);
  std::vector<config::NewLine> lines;
  for (std::size_t i = 0; i < books.size(); ++i) {
    const auto& [name, path] = books[i];
    if (!add_to_memory(name, path, logs[i])) continue;
    in_memory[i] = true;
    lines.push_back(config::add_line(name, path));
  }
  // Then one rewrite that appends every line.
  std::optional<RewriteFailure> failure;
  if (!lines.empty()) {
    try {
      config::create_config(cfg_path_);  // a failure here reaches the caller
    } catch (...) {
      std::string memory_lines;
      for (const std::string& log : logs) memory_lines += log;
      write_log_block(memory_lines);
      throw;
    }
    failure = rewrite_config(cfg_path_, [](const std::string&) { return true; }, lines);
  }
  // The log lines stand as one add after the other would have left them.
  std::string log_block;
  std::vector<bool> added(books.size(), false);
  for (std::size_t i = 0; i < books.size(); ++i) {
    log_block += logs[i];
    if (!in_memory[i]) continue;
    if (failure) {
      log_block.append(failure->reading ? "[err]讀取設定檔時發生錯誤。 " : "[err]更新設定檔時發生錯誤。 ")
          .append(failure->text)
          .append("\n");
    } else {
      log_block.append("[info]新增 ").append(books[i].first).append(" 到配置檔案\n");
      added[i] = true;
    }
  }
  write_log_block(log_block);
  return added;
}

bool BookRegistry::del_book_full_process(std::string_view book_name) {
  return del_book_from_book_dict(book_name) && del_book_from_config(book_name);
}

// A replace and a rename take the book's old lines out and append its new
// line in one rewrite of config.ini, so no failure can leave the file without
// a line for the book. Their delete step reads the file and takes the old
// lines out of what it read; their add step puts the book into memory under
// its new value or name and writes the file with the new line. When the add
// step's write fails, the file keeps its old line.
bool BookRegistry::overwrite_book_value(std::string_view book_name, std::string_view new_book_value) {
  if (!check_book_info_validity(book_name, new_book_value)) {
    log_line("[err]書籍資訊檢查不通過，已取消覆寫原資料工作");
    return false;
  }
  // A name that is not a book: nothing changes, and nothing is logged.
  if (!del_book_from_book_dict(book_name)) return false;
  ConfigRewrite rewrite(cfg_path_);
  if (const auto failure =
          rewrite.read([&](const std::string& line) { return kept_by_book_delete(line, book_name); })) {
    log_line("[err]從設定檔刪除書籍失敗。 " + *failure);
    log_line("[err]從設定檔刪除書籍失敗，已取消覆寫原資料工作。");
    return false;
  }
  add_book_to_book_dict(book_name, new_book_value);
  const config::NewLine new_line = config::add_line(book_name, new_book_value);
  if (const auto failure = rewrite.write({&new_line, 1})) {
    log_line("[err]更新設定檔時發生錯誤。 " + *failure);
    log_line("[err]從設定檔寫回書籍新資料失敗，已取消覆寫原資料工作。");
    return false;
  }
  log_line("[info]新增 " + std::string(book_name) + " 到配置檔案");
  return true;
}

bool BookRegistry::rename_book(std::string_view target_book_name, std::string_view new_name) {
  // The new name is judged too: it must make a storable Add line and must
  // not take over another book.
  if (!check_book_info_validity(target_book_name, "dontneed") || !check_book_info_validity(new_name, "dontneed") ||
      check_if_book_exist(new_name)) {
    log_line("[err]書籍資訊檢查不通過，已取消修改名稱工作");
    return false;
  }
  std::optional<BookEntry> entry;
  {
    std::lock_guard lock(mutex_);
    entry = books_dict_.take(target_book_name);
  }
  if (!entry) {
    log_line("[err]指定書籍不存在，已取消修改名稱工作");
    return false;
  }
  ConfigRewrite rewrite(cfg_path_);
  if (const auto failure =
          rewrite.read([&](const std::string& line) { return kept_by_book_delete(line, target_book_name); })) {
    {
      std::lock_guard lock(mutex_);
      books_dict_.insert_last(target_book_name, *entry);
    }
    log_line("[err]從設定檔刪除書籍失敗。 " + *failure);
    log_line("[err]從設定檔刪除舊名稱失敗，已復原所有操作");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    books_dict_.insert_last(new_name, *entry);
  }
  const config::NewLine new_line = config::add_line(new_name, entry->book_value());
  if (const auto failure = rewrite.write({&new_line, 1})) {
    log_line("[err]更新設定檔時發生錯誤。 " + *failure);
    log_line("[err]將新名稱更新至設定檔失敗，請嘗試刪除並更改名稱後再加入");
    return false;
  }
  log_line("[info]新增 " + std::string(new_name) + " 到配置檔案");
  return true;
}

BooksDict BookRegistry::books_dict() const {
  std::lock_guard lock(mutex_);
  return books_dict_;
}

std::optional<BookEntry> BookRegistry::find_book(std::string_view book_name) const {
  std::lock_guard lock(mutex_);
  const BookView* entry = books_dict_.find(book_name);
  if (!entry) return std::nullopt;
  return entry->entry();
}

std::optional<std::string> BookRegistry::selected_book_name() const {
  std::lock_guard lock(mutex_);
  return selected_book_name_;
}

void BookRegistry::set_selected_book_name(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  selected_book_name_ = std::move(name);
}

std::shared_ptr<config::BookTable> BookRegistry::new_book_table() const { return new_parsed_books(); }

void BookRegistry::take_books(std::shared_ptr<const config::BookTable> books) {
  // Every table this registry's parses hand it is one that new_book_table made.
  replace_books_dict(books ? dynamic_cast<const ParsedBooks&>(*books).books() : BooksDict());
}

void BookRegistry::replace_books_dict(BooksDict books) {
  {
    std::lock_guard lock(mutex_);
    std::swap(books_dict_, books);
  }
  // The old books are freed here, unlocked.
}

}  // namespace folio::books
