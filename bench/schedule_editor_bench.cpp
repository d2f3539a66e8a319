// Opening the schedule editor on a config.ini of 10,000 schedules (over 1,000
// books, every book present, so no warning box), beside the bare parse of the
// same file.
//   schedule_editor_bench write <folder>  writes <folder>/config.ini
//   schedule_editor_bench open <folder> <icon>  one editor with its icon, the first window of a
//       fresh process after the start-up parse: from the press of the button
//       (the builder's call) until the window is mapped with both lists
//       filled and every pending redraw done
//   schedule_editor_bench parse <folder>  the bare parse, the second of a
//       fresh process, as the editor's own parse is
// Each mode prints wall-clock milliseconds and the CPU milliseconds of the
// UI thread. Log lines go to /dev/null while the figure is taken.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "config/config_parser.h"
#include "books/core/book_registry.h"
#include "config/header.h"
#include "schedule_editor/schedule_editor.h"
#include "text/files.h"
#include "tk/host.h"

namespace {

constexpr int kBooks = 1000;
constexpr int kSchedules = 10000;

std::string make_config() {
  std::string text = folio::config::data();
  for (int i = 0; i < kBooks; ++i) {
    text += "Add>{書籍 " + std::to_string(i) + "}~{/opt/books/" + std::to_string(i) + "}\r\n";
  }
  for (int i = 0; i < kSchedules; ++i) {
    const std::string book = "書籍 " + std::to_string(i % kBooks);
    text += i % 2 == 0 ? "AutoOpen>[" + book + "]~[FORMAT-A=Week:" + std::to_string(1 + i % 7) +
                             "Hour:" + std::to_string(i % 24) + "Min:" + std::to_string(i % 60) + "]\r\n"
                       : "AutoOpen>[" + book + "]~[FORMAT-B=2027-0" + std::to_string(1 + i % 9) + "-1" +
                             std::to_string(i % 10) + " 0" + std::to_string(i % 10) + ":3" + std::to_string(i % 10) +
                             "]\r\n";
  }
  return text;
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs `fn` with standard output on /dev/null; prints its wall and CPU ms.
void measure(const std::function<void()>& fn) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 1);
  const double cpu_start = cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  fn();
  const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_ms() - cpu_start;
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(null_fd);
  ::close(saved);
  std::printf("%.2f %.2f\n", took, cpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s write|open|parse <folder>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::filesystem::path cfg = std::filesystem::path(argv[2]) / "config.ini";
  if (mode == "write") {
    folio::text::replace_file_atomically(cfg, make_config());
    return 0;
  }
  folio::books::BookRegistry books(cfg);
  folio::config::AutoOpenList auto_open_list;
  std::optional<std::string> logs;
  auto parse = [&] { folio::config::config_parser(cfg, {books, {}, auto_open_list, logs}); };

  // The start-up parse, not counted.
  const int saved = ::dup(1);
  ::dup2(::open("/dev/null", O_WRONLY), 1);
  parse();
  std::fflush(stdout);
  ::dup2(saved, 1);

  if (mode == "parse") {
    measure(parse);
  } else if (mode == "open") {
    folio::tk::init(argv[0]);
    folio::tk::call({"wm", "withdraw", "."});
    folio::tk::call({"update"});
    measure([&] {
      const std::string window = folio::schedule_editor::build_schedule_editor_window({
          .registry = books,
          .auto_open_list = auto_open_list,
          .cfg_path = cfg,
          .owner = ".",
          .icon_path = argc > 3 ? argv[3] : "",
          .reparse_quietly = parse,
          .retime = [](std::string_view, std::string_view, const std::string&) { return false; },
          .retarget = [](std::string_view, std::string_view, const std::string&) { return false; },
          .restart_schedule_thread = [] {},
      });
      folio::tk::run_until([&] { return folio::tk::call({"winfo", "viewable", window}).to_bool(); });
      folio::tk::call({"update"});
    });
  } else {
    return 2;
  }
  if (auto_open_list.get()->size() != static_cast<std::size_t>(kSchedules)) {
    std::fprintf(stderr, "expected %d schedules, parsed %zu\n", kSchedules, auto_open_list.get()->size());
    return 1;
  }
  return 0;
}
