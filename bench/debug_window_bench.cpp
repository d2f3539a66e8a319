// The debug window under a burst of log lines.
//
//   debug_window_bench ROOT_DIR LINES
//   debug_window_bench ROOT_DIR search TREE
//   debug_window_bench make TREE FILES
//
// The first form opens the debug window (textures from ROOT_DIR), writes
// LINES log lines from a worker thread and serves events until the last one
// is in the text box.
//
// The second opens the debug window and the quick-search window as debug mode
// does, ticks "向標準輸出流輸出遞歸資訊", chooses TREE and presses "開始搜索"
// (the warning and the question answered yes): the search job and its folder
// threads (as many as the processor count) write one line per examined file.
// It serves events until the search's last line ("[info]清理中...") is in the
// box, then checks that the box holds every file of the tree once, and the
// search's own lines.
//
// Both print one line: the milliseconds until the last line was shown (its
// insert done and the box drawn), the longest gap the UI thread went without
// serving events, measured by a Tk timer armed every 5 ms (the gap is the
// time between two of its runs, or from its last run to the last line shown,
// less those 5 ms), the number of lines in the box after its first, and the
// number of threads that wrote them (for the search, the threads that the
// workers' lines name). Run them under an X server (bench/debug_window.sh
// does).
//
// The third makes a tree of FILES empty files in 64 top folders, about 60 a
// folder, two levels deep.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "books/core/book_registry.h"
#include "diagnostics/debug_window.h"
#include "job_bench_common.h"
#include "runtime/log.h"
#include "runtime/process.h"
#include "search/search_window.h"
#include "tk/file_dialog.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace {

using namespace folio;
using Clock = std::chrono::steady_clock;

// The debug window's path while it captures the standard streams.
std::string g_debug_window;

// Ends the run with `why` on standard error, once the capture has ended.
[[noreturn]] void give_up(const std::string& why) {
  if (!g_debug_window.empty() && tk::window_exists(g_debug_window)) tk::call({"destroy", g_debug_window});
  std::fprintf(stderr, "debug_window_bench: %s\n", why.c_str());
  runtime::exit_process(1);
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int make_tree(const std::string& dir, long files) {
  std::mt19937 rng(1216);
  bench::make_dir(dir);
  const auto name = [](long i, std::mt19937& r) {
    return (r() % 20 == 0 ? "setup_" : "file_") + std::to_string(i) + (r() % 2 ? ".exe" : ".txt");
  };
  const auto size = [](std::mt19937&) -> std::size_t { return 0; };
  for (int t = 0; t < 64; ++t) {
    const long here = files / 64 + (t < files % 64 ? 1 : 0);
    bench::fill_top_folder(dir + "/top" + std::to_string(t), here, 60, rng, name, size);
  }
  return 0;
}

// Every widget of class `tk_class` below `root`, depth first.
std::vector<std::string> widgets_of_class(const std::string& root, const std::string& tk_class) {
  std::vector<std::string> out;
  for (const tk::Obj& child : tk::call({"winfo", "children", root}).to_list()) {
    const std::string path = child.str();
    if (tk::call({"winfo", "class", path}).str() == tk_class) out.push_back(path);
    for (std::string& below : widgets_of_class(path, tk_class)) out.push_back(std::move(below));
  }
  return out;
}

// The widget of class `tk_class` below `root` whose -text is `text`.
std::string widget_with_text(const std::string& root, const std::string& tk_class, const std::string& text) {
  for (const tk::Obj& child : tk::call({"winfo", "children", root}).to_list()) {
    const std::string path = child.str();
    if (tk::call({"winfo", "class", path}).str() == tk_class && tk::call({path, "cget", "-text"}).str() == text) {
      return path;
    }
    const std::string below = widget_with_text(path, tk_class, text);
    if (!below.empty()) return below;
  }
  return {};
}

std::string need_widget(const std::string& root, const std::string& tk_class, const std::string& text) {
  std::string path = widget_with_text(root, tk_class, text);
  if (path.empty()) give_up("no " + tk_class + " \"" + text + "\"");
  return path;
}

// The 5 ms heartbeat on the UI thread: the longest time it went without
// serving its timers.
class Heartbeat {
 public:
  static constexpr int kPeriod = 5;

  Heartbeat() {
    command_ = tk::command([this] {
      const auto now = Clock::now();
      longest_ = std::max(longest_, ms_between(last_, now) - kPeriod);
      last_ = now;
      tk::call({"after", kPeriod, command_});
    });
  }
  void start() {
    last_ = Clock::now();
    tk::call({"after", kPeriod, command_});
  }
  // The stretch since the last beat counts too: a run that ends inside a
  // long insert has its gap there.
  double longest_until(Clock::time_point end) const { return std::max(longest_, ms_between(last_, end) - kPeriod); }

 private:
  std::string command_;
  Clock::time_point last_;
  double longest_ = 0;
};

// The number of lines in the box after its first (the widget keeps a line
// break of its own at the end).
long lines_after_the_first(const KDebugWindow& window) {
  const std::string end = tk::call({window.stdout_record_box, "index", "end"}).str();
  return std::atol(end.c_str()) - 3;
}

// Serves events until `shown` holds (a minute at most), then until the box
// is drawn. Returns that moment.
Clock::time_point wait_until_shown(const KDebugWindow& window, const std::function<bool()>& shown,
                                   Clock::time_point start) {
  const auto deadline = start + std::chrono::seconds(60);
  tk::run_until([&] { return shown() || Clock::now() > deadline; });
  if (!shown()) {
    give_up("the last line did not come; the box holds " + std::to_string(lines_after_the_first(window)) +
            " lines after its first and ends with:\n" +
            tk::call({window.stdout_record_box, "get", "end - 3 lines", "end"}).str());
  }
  tk::call({"update", "idletasks"});
  return Clock::now();
}

std::string figures(double shown_ms, double gap_ms, long lines, std::size_t threads = 1) {
  char out[96];
  std::snprintf(out, sizeof out, "%.1f %.1f %ld %zu\n", shown_ms, gap_ms, lines, threads);
  return out;
}

// Each returns its line of figures.
std::string burst(const KDebugWindow& window, int lines) {
  Heartbeat heart;
  heart.start();
  const auto start = Clock::now();
  std::thread worker([lines] {
    for (int i = 1; i <= lines; ++i) log_line("[bench] log line " + std::to_string(i) + " of a burst from a worker thread");
  });
  const std::string wanted = "[bench] log line " + std::to_string(lines) + " of a burst from a worker thread\n";
  const auto shown = wait_until_shown(
      window,
      [&] {
        return tk::call({window.stdout_record_box, "get", "end - 1 lines linestart - 1 lines", "end - 1 chars"})
                   .str() == wanted;
      },
      start);
  const double gap = heart.longest_until(shown);
  worker.join();
  return figures(ms_between(start, shown), gap, lines_after_the_first(window));
}

// The job's own lines: its five option lines, its start, the marquee's stop,
// the number of workers and the clean-up.
constexpr long kJobLines = 9;

struct Tree {
  std::vector<std::string> files;  // every file, as the search writes its path, sorted
  long tops = 0;                   // immediate subfolders: one worker each
};

Tree tree_of(const std::string& root) {
  Tree tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) tree.files.push_back(e.path().string());
  }
  std::sort(tree.files.begin(), tree.files.end());
  for (const auto& e : std::filesystem::directory_iterator(root)) tree.tops += e.is_directory() ? 1 : 0;
  return tree;
}

// Checks the box after a search: every file once, two lines for each worker
// and the job's own lines. Returns the number of threads that the workers'
// lines name.
std::size_t check_search_text(const KDebugWindow& window, const std::string& root, const Tree& tree) {
  const std::string text = tk::call({window.stdout_record_box, "get", "2.0", "end - 1 chars"}).str();
  std::vector<std::string> paths;
  long worker_lines = 0, job_lines = 0;
  std::set<std::string_view> threads;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(at, end - at);
    if (line.starts_with(root + "/")) {
      paths.emplace_back(line);
    } else if (line.starts_with("Worker <ChildSearchWorker(")) {
      ++worker_lines;
      const std::size_t ident = line.find(" daemon ");
      if (ident != std::string_view::npos) threads.insert(line.substr(ident, line.find(')', ident) - ident));
    } else {
      ++job_lines;
    }
    at = end + 1;
  }
  std::sort(paths.begin(), paths.end());
  if (paths != tree.files || worker_lines != 2 * tree.tops || job_lines != kJobLines) {
    give_up("the box holds " + std::to_string(paths.size()) + " paths of " + std::to_string(tree.files.size()) +
            " files, " + std::to_string(worker_lines) + " worker lines and " + std::to_string(job_lines) +
            " others");
  }
  return threads.size();
}

std::string search_burst(const KDebugWindow& window, const std::string& program_folder, const std::string& root) {
  const Tree tree = tree_of(root);
  const long expected = static_cast<long>(tree.files.size()) + 2 * tree.tops + kJobLines;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("folio-dwb-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path cfg = folder / "config.ini";
  if (std::FILE* f = std::fopen(cfg.c_str(), "wb")) std::fclose(f);
  books::BookRegistry registry(cfg);
  std::vector<std::shared_ptr<jobs::TreeJob>> jobs;
  const std::string search_window = search::build_search_window(
      {.registry = registry,
       .icon_path = (std::filesystem::path(program_folder) / "assets" / "search.ico").string(),
       .debug_mode = [] { return true; },
       .reparse_quietly = [] {},
       .keep_job = [&jobs](std::shared_ptr<jobs::TreeJob> job) { jobs.push_back(std::move(job)); }});
  tk::call({need_widget(search_window, "Checkbutton", "向標準輸出流輸出遞歸資訊\n(Debug專用)"), "invoke"});
  tk::dialog_seam::answer_next(root);
  tk::call({need_widget(search_window, "Button", "修改搜索路徑"), "invoke"});
  // The filter name "setup" (the window starts without one); the filter list
  // is the window's second list box.
  const auto lists = widgets_of_class(search_window, "Listbox");
  if (lists.size() != 2) give_up("no filter list");
  tk::set_var(tk::call({lists[1], "cget", "-listvariable"}).str(), tk::Obj::list({tk::Obj("setup")}));
  const std::string start_button = need_widget(search_window, "Button", "開始搜索");
  tk::call({"update"});
  // The warning on debug output, the question after it, and the timing box.
  tk::box_seam::answer_next(tk::BoxAnswer::ok);
  tk::box_seam::answer_next(tk::BoxAnswer::yes);
  tk::box_seam::answer_unscripted_by_default(true);

  Heartbeat heart;
  heart.start();
  const auto start = Clock::now();
  tk::call({start_button, "invoke"});
  const auto shown = wait_until_shown(window, [&] { return lines_after_the_first(window) >= expected; }, start);
  const double gap = heart.longest_until(shown);
  if (jobs.size() != 1 || !jobs[0]->wait_settled(std::chrono::seconds(60))) give_up("the search did not end");
  std::filesystem::remove_all(folder);
  const std::size_t threads = check_search_text(window, root, tree);
  return figures(ms_between(start, shown), gap, lines_after_the_first(window), threads);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "make") return make_tree(argv[2], std::atol(argv[3]));
  const bool searching = argc == 4 && std::string(argv[2]) == "search";
  if (argc != 3 && !searching) {
    std::fprintf(stderr, "usage: debug_window_bench ROOT_DIR LINES | ROOT_DIR search TREE | make TREE FILES\n");
    return 2;
  }
  const std::string root = argv[1];
  tk::init(argv[0]);
  tk::call({"wm", "withdraw", "."});
  KDebugWindow window(".", root);
  g_debug_window = window.window();
  tk::call({"update"});

  const std::string out = searching ? search_burst(window, root, argv[3]) : burst(window, std::max(1, std::atoi(argv[2])));
  // The former standard output comes back with the window's end.
  tk::call({"destroy", window.window()});
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  runtime::exit_process(0);
}
