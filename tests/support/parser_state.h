// The state that a configuration parse fills, for tests of the parse and of
// its boxes, and the lines of its report.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "books/core/book_registry.h"
#include "config/auto_open_list.h"
#include "config/config_parser.h"
#include "txe.h"

namespace folio::testing {

// The application state the parser fills, as the application wires it: the
// book registry takes the books, the theme values go to `themes` (and, when
// `colour_is_valid` is given, each colour it refuses is logged).
struct ParserState {
  explicit ParserState(std::filesystem::path cfg) : cfg_path(std::move(cfg)), books(cfg_path) {}
  config::ParseTargets targets() {
    return {books,
            [this](const config::ThemeLines& lines) {
              set_theme_values(themes, lines);
              if (colour_is_valid) log_unusable_colours(themes, colour_is_valid);
            },
            auto_open_list, config_parer_logs};
  }
  std::vector<std::pair<std::string, std::string>> book_list() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, entry] : books.books_dict()) out.emplace_back(name, entry.book_value());
    return out;
  }
  std::vector<std::string> schedules() const { return *auto_open_list.get(); }

  std::filesystem::path cfg_path;
  Themes themes;
  books::BookRegistry books;
  config::AutoOpenList auto_open_list;
  std::optional<std::string> config_parer_logs;
  std::function<bool(const std::string&)> colour_is_valid;
};

// The report's opening line, and a line of it.
inline const std::string kReportHead = "##設定檔讀取器 > 錯誤訊息##\n\n";
inline const std::string kNoArrow = "找不到設定傳遞符(又稱括號)";
inline std::string report_line(int line, const std::string& text) {
  return "第" + std::to_string(line) + "行: 錯誤訊息:" + text + "\n";
}

}  // namespace folio::testing
