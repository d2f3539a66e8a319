// The book registry: the books in memory (`books_dict`, in insertion order)
// and the `Add` lines of config.ini that make them last.
//
// Wiring: the open-book picker window owns one BookRegistry built with the
// configuration path (or derives from it), and the application object
// reaches it as its `OpenBook`. The configuration reader fills it at every
// parse (config_parser.h); the picker, the book-management window, the search
// window and the schedule editor call the operations below on the UI thread.
// The schedule thread and the command port may call the thread-safe readers
// (books_dict, find_book, get_book_value, check_if_book_exist,
// get_length_of_books) and the selected_book_name accessors from any thread.
//
// No operation shows a box; each reports through its result and its log lines.
// Every rewrite of config.ini replaces the file atomically.
#pragma once

#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

namespace folio::books {

// One book: either a path (`exec_path`) or a web address (`url`).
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

  bool operator==(const BookEntry&) const = default;

 private:
  BookEntry(bool url, std::string text) : url_(url), text_(std::move(text)) {}
  bool url_;
  std::string text_;
};

// Book name to BookEntry, iterated in insertion order; names compare exactly.
// Adding last and looking up are cheap; removing a book shifts the ones after
// it.
class BooksDict {
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  using Map = tsl::ordered_map<std::string, BookEntry, NameHash, NameEqual,
                               std::allocator<std::pair<std::string, BookEntry>>,
                               std::vector<std::pair<std::string, BookEntry>>>;

 public:
  using value_type = std::pair<std::string, BookEntry>;
  using const_iterator = Map::const_iterator;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void reserve(std::size_t count) { items_.reserve(count); }
  bool contains(std::string_view name) const { return items_.find(name) != items_.end(); }
  const BookEntry* find(std::string_view name) const;
  // Inserts last; false (and no change) when the name is present.
  bool insert_last(std::string name, BookEntry entry);
  // Removes the name's entry and returns it.
  std::optional<BookEntry> take(std::string_view name);
  void clear() { items_.clear(); }
  std::vector<std::string> names() const;

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  bool operator==(const BooksDict& other) const { return items_ == other.items_; }

 private:
  Map items_;
};

// "Add>{name}~{value}".
std::string make_add_line(std::string_view book_name, std::string_view book_value);

// Adds a book to `books_dict` with the registry's checks. Its log lines are
// appended to `log_block`, each followed by "\n", so that a caller adding
// many books (the configuration reader) writes them to the log at once.
bool add_book_to_book_dict(BooksDict& books_dict, std::string book_name, std::string book_value,
                           std::string& log_block);

// Writes the lines collected in `log_block` to the log as one unit and
// empties it.
void write_log_block(std::string& log_block);

class BookRegistry {
 public:
  explicit BookRegistry(std::filesystem::path cfg_path);
  BookRegistry(const BookRegistry&) = delete;
  BookRegistry& operator=(const BookRegistry&) = delete;

  const std::filesystem::path& cfg_path() const { return cfg_path_; }

  // In memory.
  std::size_t get_length_of_books() const;
  void restore_books_dict();
  bool check_if_book_exist(std::string_view book_name) const;
  // False, with a warning line, for an empty name or value, or for a name or
  // value holding a line break or ">" (it could not be stored as one Add line).
  static bool check_book_info_validity(std::string_view book_name, std::string_view book_path);
  bool add_book_to_book_dict(std::string_view book_name, std::string_view book_value);
  bool del_book_from_book_dict(std::string_view book_name);
  std::pair<bool, std::optional<std::string>> get_book_value(std::string_view book_name) const;

  // In config.ini.
  bool add_book_to_config(std::string_view book_name, std::string_view book_path);
  bool del_book_from_config(std::string_view book_name);
  bool delete_all_book();

  // Memory first, then file.
  bool add_book_full_process(std::string_view book_name, std::string_view book_path);
  bool del_book_full_process(std::string_view book_name);
  bool overwrite_book_value(std::string_view book_name, std::string_view new_book_value);
  bool rename_book(std::string_view target_book_name, std::string_view new_name);

  // Readers for any thread: a copy taken under the lock.
  BooksDict books_dict() const;
  std::optional<BookEntry> find_book(std::string_view book_name) const;

  std::optional<std::string> selected_book_name() const;
  void set_selected_book_name(std::optional<std::string> name);

  // The configuration reader publishes the books of one parse at once.
  void replace_books_dict(BooksDict books);

 private:
  // Rewrites config.ini without the Add lines of `old_name` (and without
  // blank and malformed "Add" lines) and with `new_line` appended when given.
  // Logs a failure as a failed delete and returns false; the file then stays.
  bool replace_book_line(std::string_view old_name, const std::string* new_line);

  const std::filesystem::path cfg_path_;
  mutable std::mutex mutex_;
  BooksDict books_dict_;
  std::optional<std::string> selected_book_name_;
};

}  // namespace folio::books
