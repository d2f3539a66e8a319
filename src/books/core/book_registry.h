// The book registry: the books in memory (`books_dict`, in insertion order)
// and the `Add` lines of config.ini that make them last.
//
// Wiring: the open-book picker window owns one BookRegistry built with the
// configuration path (or derives from it), and the application object
// reaches it as its `OpenBook`. It takes the books of every parse of the
// configuration reader (config_parser.h) as that parse's BookSink, gathered
// in a ParsedBooks table; the picker, the book-management window, the search
// window and the schedule editor call the operations below on the UI thread.
// The schedule thread and the command port may call the thread-safe readers
// (books_dict, find_book, get_book_value, check_if_book_exist,
// get_length_of_books) and the selected_book_name accessors from any thread.
//
// No operation shows a box; each reports through its result and its log lines.
// Every rewrite of config.ini replaces the file atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "config/config_parser.h"
#include "runtime/large_memory.h"

namespace folio::books {

// One book: either a path (`exec_path`) or a web address (`url`).
class BookView;
class BookEntry {
 public:
  static BookEntry from_exec_path(std::string path);
  static BookEntry from_url(std::string address);
  // A book value whose first four characters are "url=" in any case gives a
  // web book: the leading marker is removed whatever its case, and every
  // further "url=" as well. Any other value is a path, unchanged.
  static BookEntry from_book_value(std::string book_value);

  // The entry's text under its key, or null for the other key.
  const std::string* exec_path() const { return url_ ? nullptr : &text_; }
  const std::string* url() const { return url_ ? &text_ : nullptr; }
  // The path, or "url=" followed by the address.
  std::string book_value() const;
  // A view of this entry, valid while it lives unchanged.
  BookView view() const;

  bool operator==(const BookEntry&) const = default;

 private:
  BookEntry(bool url, std::string text) : url_(url), text_(std::move(text)) {}
  bool url_;
  std::string text_;
};

// A book as a BooksDict holds it: its text is a view into a text the table
// keeps, valid while the table (or a copy of it) lives and holds the book.
// The same readers as BookEntry's.
class BookView {
 public:
  static BookView exec_path_of(std::string_view path) { return BookView(false, path); }
  static BookView url_of(std::string_view address) { return BookView(true, address); }

  const std::string_view* exec_path() const { return url_ ? nullptr : &text_; }
  const std::string_view* url() const { return url_ ? &text_ : nullptr; }
  std::string book_value() const;
  // A copy that owns its text.
  BookEntry entry() const;

  // Equal when both are of one kind with equal texts.
  bool operator==(const BookView&) const = default;

 private:
  friend class BookEntry;
  friend class BooksDict;
  BookView(bool url, std::string_view text) : url_(url), text_(text) {}
  bool url_;
  std::string_view text_;
};

// Book name to book, iterated in insertion order as (name, BookView) pairs;
// names compare exactly. Adding last and looking up are cheap; removing a
// book shifts the ones after it.
//
// Names and book texts are views into texts the table keeps alive: the
// configuration reader hands the table the file's whole text and adds books
// that view it, without a copy per book. A name or text given from elsewhere
// is copied into a text of the table's own. The texts of removed books stay
// until the table is cleared.
//
// A copy costs nothing: copies share one table until one of them changes,
// which then changes a copy of its own (the copy of a hundred thousand books
// is what a reader of the registry takes several times in a second). Copies
// may be read and changed on different threads, each copy by one thread at a
// time.
class BooksDict {
  struct NameHash {
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  using Book = std::pair<std::string_view, BookView>;
  using Map = tsl::ordered_map<std::string_view, BookView, NameHash, std::equal_to<std::string_view>,
                               runtime::LargeAllocator<Book>, std::vector<Book, runtime::LargeAllocator<Book>>>;

 public:
  using value_type = Book;
  using const_iterator = Map::const_iterator;

  BooksDict();

  std::size_t size() const { return data_->items.size(); }
  bool empty() const { return data_->items.empty(); }
  void reserve(std::size_t count) { own().items.reserve(count); }
  bool contains(std::string_view name) const { return data_->items.find(name) != data_->items.end(); }
  const BookView* find(std::string_view name) const;

  // Keeps `owner`, which holds `text`, alive as long as this table or a copy
  // of it, so that books whose name and text lie in `text` are inserted
  // without a copy.
  void keep_text(std::shared_ptr<const void> owner, std::string_view text);
  // Inserts last; false (and no change) when the name is present.
  bool insert_last(std::string_view name, BookView entry);
  bool insert_last(std::string_view name, const BookEntry& entry) { return insert_last(name, entry.view()); }
  // Removes the name's entry and returns it.
  std::optional<BookEntry> take(std::string_view name);
  void clear();
  std::vector<std::string> names() const;

  const_iterator begin() const { return data_->items.begin(); }
  const_iterator end() const { return data_->items.end(); }
  // Equal when both hold equal books in the same order.
  bool operator==(const BooksDict& other) const {
    return data_ == other.data_ || data_->items == other.data_->items;
  }

 private:
  struct KeptText {
    std::shared_ptr<const void> owner;
    std::string_view text;
  };
  struct Data {
    // The index is filled up to 0.9 before it grows (robin hood hashing
    // keeps lookups short at that load): for many sizes, 100,000 books among
    // them, it is then half as large as at the usual 0.75, and misses the
    // cache less.
    Data() { items.max_load_factor(0.9f); }
    Map items;
    std::vector<KeptText> texts;
  };

  // Whether `part` lies within one of the kept texts.
  bool keeps(std::string_view part) const;
  // The table to change: this copy's own, made when another copy shares it.
  Data& own();

  std::shared_ptr<Data> data_;
};

// Adds a book to `books_dict` with the registry's checks. Its log lines are
// appended to `log_block`, each followed by "\n", so that a caller adding
// many books (the configuration reader) writes them to the log at once.
// Name and value are copied unless they lie in a text the table keeps.
bool add_book_to_book_dict(BooksDict& books_dict, std::string_view book_name, std::string_view book_value,
                           std::string& log_block);

// Appends the log line of a book that was added, followed by "\n".
void append_added_line(std::string& log_block, std::string_view book_name);

// Writes the lines collected in `log_block` to the log as one unit and
// empties it.
void write_log_block(std::string& log_block);

// The table in which a configuration parse gathers its books: a BooksDict
// that views the file's text, filled with the registry's checks and log
// lines (add_book_to_book_dict).
class ParsedBooks final : public config::BookTable {
 public:
  void keep_text(std::shared_ptr<const void> owner, std::string_view text, std::size_t lines) override;
  bool add_book(std::string_view book_name, std::string_view book_value, std::string& log_block) override;
  void write_added_lines(const std::function<void(std::string_view)>& write) const override;

  const BooksDict& books() const { return books_; }

 private:
  BooksDict books_;
};

// An empty ParsedBooks, for a parse's books (config::parse_ahead takes it).
std::shared_ptr<config::BookTable> new_parsed_books();

class BookRegistry : public config::BookSink {
 public:
  explicit BookRegistry(std::filesystem::path cfg_path);
  BookRegistry(const BookRegistry&) = delete;
  BookRegistry& operator=(const BookRegistry&) = delete;

  const std::filesystem::path& cfg_path() const { return cfg_path_; }

  // In memory.
  std::size_t get_length_of_books() const;
  void restore_books_dict();
  bool check_if_book_exist(std::string_view book_name) const;
  // False, with a warning line, for an empty name or value, or for a name and
  // value whose Add line would not read back as this book (config/line_check.h):
  // a line break, ">", a quotation mark, bytes that are not UTF-8, "}~{" in
  // the value.
  static bool check_book_info_validity(std::string_view book_name, std::string_view book_path);
  bool add_book_to_book_dict(std::string_view book_name, std::string_view book_value);
  bool del_book_from_book_dict(std::string_view book_name);
  std::pair<bool, std::optional<std::string>> get_book_value(std::string_view book_name) const;

  // In config.ini. The deletes find a book's lines as the reader reads them
  // (config::reads_as_book): del_book_from_config drops every line that the
  // reader reads as that book, blank lines and malformed "Add" lines (lines
  // beginning with "Add" that lack the Add line's shape); delete_all_book
  // drops every line that the reader reads as a book, and blank lines.
  bool add_book_to_config(std::string_view book_name, std::string_view book_path);
  bool del_book_from_config(std::string_view book_name);
  bool delete_all_book();

  // Memory first, then file.
  bool add_book_full_process(std::string_view book_name, std::string_view book_path);
  // Adds each (name, book value) as add_book_full_process would, one after
  // the other, but with one rewrite of config.ini for them all: the same books
  // in memory, the same Add lines in the same order and the same log lines in
  // the same order. For each book, whether it was added to both.
  std::vector<bool> add_books_full_process(const std::vector<std::pair<std::string, std::string>>& books);
  bool del_book_full_process(std::string_view book_name);
  // A replace and a rename take the book's lines out and append its new line
  // in one rewrite: reading the file is their delete step, writing it their
  // add step (the book is then already under its new value or name in
  // memory). A failed write leaves the file with its old line.
  // overwrite_book_value of a name that is not a book returns false and logs
  // nothing.
  bool overwrite_book_value(std::string_view book_name, std::string_view new_book_value);
  bool rename_book(std::string_view target_book_name, std::string_view new_name);

  // Readers for any thread: a copy taken under the lock.
  BooksDict books_dict() const;
  std::optional<BookEntry> find_book(std::string_view book_name) const;

  std::optional<std::string> selected_book_name() const;
  void set_selected_book_name(std::optional<std::string> name);

  // Publishes the books of one parse at once.
  void replace_books_dict(BooksDict books);

  // The configuration reader's books (config::BookSink): each parse gathers
  // them in a ParsedBooks table, whose books take the place of books_dict at
  // once; none (a parse that could not read the file) empties it.
  std::shared_ptr<config::BookTable> new_book_table() const override;
  void take_books(std::shared_ptr<const config::BookTable> books) override;

 private:
  // The registry's check, then the book into `books_dict`; the log lines go
  // to `log_block`.
  bool add_to_memory(std::string_view book_name, std::string_view book_value, std::string& log_block);

  const std::filesystem::path cfg_path_;
  mutable std::mutex mutex_;
  BooksDict books_dict_;
  std::optional<std::string> selected_book_name_;
};

}  // namespace folio::books
