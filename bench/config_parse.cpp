// The configuration reader on a config.ini of 100,000 Add lines.
//   config_parse write <folder> [books] writes <folder>/config.ini with 100,000
//                                     (or [books]) Add lines
//   config_parse cold <folder>        one parse, the first of this process, as
//                                     the program pays it at start
//   config_parse warm <folder> [runs] the median of later parses in one process
//                                     of the unchanged file (a parse of bytes
//                                     parsed just before hands out what they
//                                     gave)
//   config_parse edited <folder> [runs] the same, with one book's value
//                                     changed in the file before each parse
// Each prints three figures: wall-clock milliseconds, the milliseconds of CPU
// time the parsing thread used (on a loaded machine the wall clock mostly
// counts the wait for a core), and the page faults it took (first touches of
// memory, which a cold parse pays and a warm one mostly does not).
// The parser's log lines go to /dev/null while it runs, so the figures hold
// their cost but not a terminal's.
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "books/core/book_registry.h"
#include "config/config_parser.h"
#include "config/header.h"
#include "text/files.h"
#include "txe.h"

namespace {

constexpr int kBooks = 100000;

std::string make_config(int books) {
  std::string text = folio::config::data();
  for (int i = 0; i < books; ++i) {
    const std::string n = std::to_string(i);
    text += i % 4 == 0 ? "Add>{網頁書籍 " + n + "}~{url=https://example.org/books/" + n + "}\r\n"
                       : "Add>{書籍 " + n + "}~{C:/Program Files/Folio Games/game " + n + "/start.exe}\r\n";
  }
  return text;
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s write|cold|warm|edited <folder> [runs]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::filesystem::path cfg = std::filesystem::path(argv[2]) / "config.ini";
  if (mode == "write") {
    folio::text::replace_file_atomically(cfg, make_config(argc > 3 ? std::max(0, std::atoi(argv[3])) : kBooks));
    return 0;
  }
  const int runs = mode == "cold" ? 1 : argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  // Two texts that differ in one byte of the last book's value.
  std::string texts[2];
  if (mode == "edited") {
    texts[0] = folio::text::read_file(cfg);
    texts[1] = texts[0];
    const std::size_t last = texts[1].rfind("start.exe");
    if (last == std::string::npos) {
      std::fprintf(stderr, "no book value to change\n");
      return 1;
    }
    texts[1][last] = 'S';
  }

  folio::Themes themes;
  folio::books::BookRegistry books(cfg);
  folio::config::AutoOpenList auto_open_list;
  std::optional<std::string> logs;
  const folio::config::ParseTargets targets{
      books, [&](const folio::config::ThemeLines& lines) { folio::set_theme_values(themes, lines); }, auto_open_list,
      logs};

  std::fflush(stdout);
  const int saved_stdout = ::dup(1);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 1);
  std::vector<double> ms;
  std::vector<double> cpu;
  std::vector<long> fault_counts;
  // Warm: one parse first that is not counted.
  for (int i = mode == "cold" ? 0 : -1; i < runs; ++i) {
    if (mode == "edited") folio::text::replace_file_atomically(cfg, texts[(i + 2) % 2]);
    const long faults_start = faults();
    const double cpu_start = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    folio::config::config_parser(cfg, targets);
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i >= 0) {
      ms.push_back(took);
      cpu.push_back(cpu_ms() - cpu_start);
      fault_counts.push_back(faults() - faults_start);
    }
  }
  std::fflush(stdout);
  ::dup2(saved_stdout, 1);
  ::close(null_fd);

  if (books.get_length_of_books() != static_cast<std::size_t>(kBooks)) {
    std::fprintf(stderr, "expected %d books, parsed %zu\n", kBooks, books.get_length_of_books());
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::sort(fault_counts.begin(), fault_counts.end());
  std::printf("%.2f %.2f %ld\n", ms[ms.size() / 2], cpu[cpu.size() / 2], fault_counts[fault_counts.size() / 2]);
  return 0;
}
