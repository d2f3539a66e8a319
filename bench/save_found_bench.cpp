// Saving the quick search's found list as books: 12,000 rows (or [rows]) into
// a config.ini that holds the header, half of them files of one name
// (setup.exe, so the names are counted) and half of distinct names.
//   save_found_bench press <folder> <icon> [rows]  the search window's
//       "保存找到的書籍", pressed in a fresh process under a display: from the
//       press until its last box, every box answered at once (the notice
//       "保存中..." too, so its 200 ms pause is not counted)
//   save_found_bench rows <folder> [rows]  the same save without the window:
//       the names, every book added in one rewrite of config.ini, the parse
//       that follows
//   save_found_bench per_row <folder> [rows]  the same with one rewrite of
//       config.ini per book, as each book's own add_book_full_process does
// Each mode prints wall-clock milliseconds, the CPU milliseconds of the
// calling thread and the number of books the registry holds afterwards. Log
// lines go to /dev/null while the figure is taken.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_parser.h"
#include "books/core/book_registry.h"
#include "config/auto_open_list.h"
#include "config/header.h"
#include "search/core/window_rules.h"
#include "search/search_window.h"
#include "text/files.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 12000;

std::vector<std::string> make_rows(int count) {
  std::vector<std::string> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back(i % 2 == 0 ? "/home/reader/遊戲/game " + n + "/setup.exe"
                              : "/home/reader/遊戲/game " + n + "/game " + n + ".exe");
  }
  return rows;
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs `fn` with standard output on /dev/null; prints its wall and CPU ms
// and what `books` gives afterwards.
void measure(const std::function<void()>& fn, const std::function<std::size_t()>& books) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  const double cpu = cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  fn();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double used = cpu_ms() - cpu;
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(null);
  ::close(saved);
  std::printf("%.1f %.1f %zu\n", wall, used, books());
}

// A registry on <folder>/config.ini, made anew with the header alone, and
// what a parse fills.
struct Program {
  fs::path cfg;
  folio::config::AutoOpenList auto_open_list;
  std::optional<std::string> logs;
  folio::books::BookRegistry registry;

  explicit Program(const fs::path& folder) : cfg(folder / "config.ini"), registry(cfg) {
    folio::text::replace_file_atomically(cfg, folio::config::data());
  }
  void reparse() { folio::config::config_parser(cfg, {registry, {}, auto_open_list, logs}); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s press <folder> <icon> [rows] | rows|per_row <folder> [rows]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path folder = argv[2];
  const int row_arg = mode == "press" ? 4 : 3;
  const int count = argc > row_arg ? std::max(1, std::atoi(argv[row_arg])) : kRows;
  const std::vector<std::string> rows = make_rows(count);
  Program program(folder);
  const auto books = [&] { return program.registry.get_length_of_books(); };

  if (mode == "rows" || mode == "per_row") {
    measure(
        [&] {
          const auto table = folio::search::name_table(rows);
          if (mode == "rows") {
            program.registry.add_books_full_process(table);
          } else {
            for (const auto& [name, path] : table) program.registry.add_book_full_process(name, path);
          }
          program.reparse();
        },
        books);
    return 0;
  }
  if (mode != "press" || argc < 4) return 2;

  folio::tk::init("folioware-bench");
  const std::string window = folio::search::build_search_window(
      {.registry = program.registry, .icon_path = argv[3], .reparse_quietly = [&] { program.reparse(); }});
  folio::tk::call({"update"});
  // Every widget of the window, in creation order.
  std::vector<std::string> widgets;
  std::function<void(const std::string&)> walk = [&](const std::string& widget) {
    widgets.push_back(widget);
    for (const auto& child : folio::tk::call({"winfo", "children", widget}).to_list()) walk(child.str());
  };
  walk(window);
  const auto first = [&](const std::function<bool(const std::string&)>& is) {
    for (const std::string& w : widgets) {
      if (is(w)) return w;
    }
    return std::string();
  };
  const auto of_class = [](const std::string& w, const char* kind) {
    return folio::tk::call({"winfo", "class", w}).str() == kind;
  };
  // The found list, filled as a search fills it.
  const std::string list = first([&](const std::string& w) { return of_class(w, "Listbox"); });
  folio::tk::call({"set", folio::tk::call({list, "cget", "-listvariable"}), folio::tk::Obj::list(rows)});
  const std::string save_button = first([&](const std::string& w) {
    return of_class(w, "Button") && folio::tk::call({w, "cget", "-text"}).str() == "保存找到的書籍";
  });
  folio::tk::call({"update"});
  // The question of a long list, and the last box, are answered at once.
  folio::tk::box_seam::answer_unscripted_by_default(true);
  measure([&] { folio::tk::call({save_button, "invoke"}); }, books);
  return 0;
}
