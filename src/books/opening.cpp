// Opening a book: the notice, then a process start, a desktop open or the
// web browser. Runs on the caller's thread; the boxes go to the UI thread.
#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "books/open_book.h"
#include "platform/launch.h"
#include "qmxextra.h"
#include "runtime/log.h"
#include "tk/message_box.h"

namespace folio {

namespace {

// The extension by the rules the book paths were written for: the last
// component follows the last "\" or "/"; its extension runs from its last dot
// to the end, unless everything before that dot is dots as well.
std::string extension_of(std::string_view path) {
  const auto separator = path.find_last_of("\\/");
  const std::string_view component = separator == std::string_view::npos ? path : path.substr(separator + 1);
  const auto dot = component.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (component.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return {};
  std::string extension(component.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void OpenBook::start_open_book() { open_named(selected_book_name()); }

void OpenBook::start_open_book(std::optional<std::string> book_name) {
  set_selected_book_name(book_name);
  open_named(book_name);
}

void OpenBook::open_named(const std::optional<std::string>& book_name) {
  qmx_message_with_timeout("正在打開書籍...", "準備中", "info", 200);
  const std::optional<books::BookEntry> entry = book_name ? find_book(*book_name) : std::nullopt;
  if (entry && entry->exec_path()) {
    execute_book(*entry->exec_path());
  } else if (entry && entry->url()) {
    open_website(*entry->url());
  } else {
    tk::message_box({.kind = tk::BoxKind::error,
                     .title = "錯誤",
                     .text = "無法打開書籍! (找不到指定的開啟方式)",
                     .refocus = window()});
  }
}

void OpenBook::execute_book(const std::string& exec_path) {
  log_line("[OpenBook]Exec info : " + exec_path);
  try {
    if (is_executable(exec_path)) {
      if (!std::filesystem::exists(exec_path)) {
        tk::message_box({.kind = tk::BoxKind::error, .title = "", .text = "開啟的書籍執行檔不存在。", .refocus = window()});
        return;
      }
      try {
        platform::spawn_detached(exec_path);
        return;
      } catch (const platform::LaunchError& e) {
        // A file with a program's extension that is no program of this
        // system (a Windows program, a batch file) opens as a document.
        if (e.error() != ENOEXEC) throw;
      }
    }
    log_line("[OpenBook]檔案 " + exec_path + " 似乎不是可執行檔案。 正在使用替代方法開啟...");
    platform::open_path(exec_path);
  } catch (const std::exception& e) {
    const std::string detail = std::string(e.what()) + "\n執行檔案路徑: " + exec_path;
    log_line("[err] OpenBook>指定的書籍/程式無法打開，錯誤代碼:\n" + detail);
    tk::message_box({.kind = tk::BoxKind::error,
                     .title = "錯誤",
                     .text = "指定的書籍/程式無法打開，錯誤代碼:\n" + detail,
                     .refocus = window()});
  }
}

bool OpenBook::is_executable(const std::string& file_path) {
  if (!is_regular_file(file_path)) return false;
  static constexpr std::string_view kExtensions[] = {".exe", ".bat", ".cmd", ".com"};
  const std::string extension = extension_of(file_path);
  if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions)) return true;
  return platform::is_native_program(file_path);
}

std::string address_with_scheme(const std::string& url) {
  // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":". A
  // digit after the colon makes it a host and port ("localhost:8080").
  const auto colon = url.find(':');
  const auto scheme_char = [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; };
  const bool has_scheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
                          std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), scheme_char) &&
                          !(colon + 1 < url.size() && std::isdigit(static_cast<unsigned char>(url[colon + 1])));
  return has_scheme ? url : "http://" + url;
}

void OpenBook::open_website(const std::string& url) {
  try {
    platform::open_address(address_with_scheme(url));
  } catch (const platform::LaunchError& e) {
    // No application takes the address: said as a failed start is said.
    const std::string detail = std::string(e.what()) + "\n執行檔案路徑: " + url;
    log_line("[err] OpenBook>指定的書籍/程式無法打開，錯誤代碼:\n" + detail);
    tk::message_box({.kind = tk::BoxKind::error,
                     .title = "錯誤",
                     .text = "指定的書籍/程式無法打開，錯誤代碼:\n" + detail,
                     .refocus = window()});
  }
}

}  // namespace folio
