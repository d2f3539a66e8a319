// Parses a config.ini of 100,000 Add lines several times and prints the
// median parse time. Usage: config_parse <folder> [runs]
// The file is written into <folder>/config.ini (kept for the reference tool
// of bench/config_parse.sh). The parser's log lines go to /dev/null while it
// runs, so the figure holds their cost but not a terminal's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config_parser.h"
#include "config/header.h"
#include "text/files.h"

namespace {

constexpr int kBooks = 100000;

std::string make_config() {
  std::string text = folio::config::data();
  for (int i = 0; i < kBooks; ++i) {
    const std::string n = std::to_string(i);
    text += i % 4 == 0 ? "Add>{網頁書籍 " + n + "}~{url=https://example.org/books/" + n + "}\r\n"
                       : "Add>{書籍 " + n + "}~{C:/Program Files/Folio Games/game " + n + "/start.exe}\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const std::filesystem::path cfg = std::filesystem::path(argv[1]) / "config.ini";
  folio::text::replace_file_atomically(cfg, make_config());

  folio::Themes themes;
  folio::books::BookRegistry books(cfg);
  folio::config::AutoOpenList auto_open_list;
  std::optional<std::string> logs;
  const folio::config::ParseTargets targets{themes, books, auto_open_list, logs};

  std::fflush(stdout);
  const int saved_stdout = ::dup(1);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 1);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    folio::config::config_parser(cfg, targets, true);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::fflush(stdout);
  ::dup2(saved_stdout, 1);
  ::close(null_fd);

  if (books.get_length_of_books() != static_cast<std::size_t>(kBooks)) {
    std::fprintf(stderr, "expected %d books, parsed %zu\n", kBooks, books.get_length_of_books());
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("config_parser, %d Add lines (%ju bytes): median %.1f ms over %d runs (min %.1f, max %.1f)\n", kBooks,
              static_cast<std::uintmax_t>(std::filesystem::file_size(cfg)), ms[ms.size() / 2], runs, ms.front(),
              ms.back());
  return 0;
}
