// The caching window: idle with its marquee, and while it copies a tree.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "caching/cache_window.h"
#include "runtime/log.h"
#include "screens.h"
#include "tk/file_dialog.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace {

namespace fs = std::filesystem;
using folio::tk::call;

// The list is a function-local static, so a job handed over through keep_job stays alive until the
// process ends. The newest job is at back().
std::vector<std::shared_ptr<folio::jobs::TreeJob>>& jobs() {
  static std::vector<std::shared_ptr<folio::jobs::TreeJob>> kept;
  return kept;
}

std::string cache_window(const folio::screens::Context& context) {
  call({"wm", "withdraw", "."});
  // This stays on for the rest of the process, so a box without a scripted answer does not hold up
  // the screen.
  folio::tk::box_seam::answer_unscripted_by_default(true);
  return folio::caching::build_cache_window(
      {.owner = ".",
       .icon_path = (context.source_dir / "assets" / "download2.ico").string(),
       .debug_mode = [] { return false; },
       .keep_job = [](std::shared_ptr<folio::jobs::TreeJob> job) { jobs().push_back(std::move(job)); },
       .job_settings = {.threads = 1}});
}

// Searches breadth first and returns the first widget whose -text equals `text`, or an empty
// string if there is none. The loop appends to the vector it walks, so it goes by index: push_back
// may move the elements and would invalidate iterators.
std::string child_with_text(const std::string& root, const std::string& text) {
  std::vector<std::string> all{root};
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Widgets without a -text option, such as frames and toplevels, make cget fail. The error only
    // means "no match here", and their children are still searched.
    try {
      if (call({all[i], "cget", "-text"}).str() == text) return all[i];
    } catch (const folio::tk::TclError&) {
    }
    for (const auto& c : call({"winfo", "children", all[i]}).to_list()) all.push_back(c.str());
  }
  return {};
}

}  // namespace

FOLIO_SCREEN(cache_window_idle, "the caching window, idle, its marquee running") { return cache_window(context); }

FOLIO_SCREEN(cache_window_copying, "the caching window while it copies a tree of small files, counting them") {
  const fs::path root = fs::temp_directory_path() / "folioware-screens-cache";
  fs::remove_all(root);
  // 64 folders of 300 pages make 19,200 files, well above the 300 * 25 = 7,500 that the thread
  // below waits for.
  for (int d = 0; d < 64; ++d) {
    fs::create_directories(root / "books" / ("book" + std::to_string(d)));
    for (int f = 0; f < 300; ++f)
      std::ofstream(root / "books" / ("book" + std::to_string(d)) / ("page" + std::to_string(f) + ".txt")) << "page";
  }
  fs::create_directories(root / "cache");
  const std::string window = cache_window(context);
  // Writes 1 to the variable behind the check button. Invoking the button would toggle it, and the
  // result would depend on its initial state.
  call({"set", call({child_with_text(window, "計算指定搜索路徑檔案數量\n(如果檔案很多不推薦使用)"), "cget", "-variable"}), 1});
  // Each answer is set before its button is invoked, because the dialog is asked for during the
  // invoke.
  folio::tk::dialog_seam::answer_next((root / "books").string());
  call({child_with_text(window, "更改緩存來源"), "invoke"});
  folio::tk::dialog_seam::answer_next((root / "cache").string());
  call({child_with_text(window, "更改緩存目的地"), "invoke"});
  // The job must have reached keep_job by the time this returns, since jobs().back() below needs a
  // list that is not empty.
  call({child_with_text(window, "開始緩存"), "invoke"});
  // Some way into the copy the log is held for a few seconds: the worker
  // waits at its next log line, so the picture shows the copy on its way.
  std::thread([job = jobs().back()] {
    while (job->test_count() < 300 * 25) std::this_thread::sleep_for(std::chrono::microseconds(50));
    // The hold ends with the lambda, three seconds later, which outlasts the 600 ms that main lets
    // pass before it captures.
    folio::LogHold hold;
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }).detach();
  return window;
}
