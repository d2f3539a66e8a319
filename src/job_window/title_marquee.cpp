/*
 * Scrolls a label's text from a detached thread per run, which posts each new text to the window
 * instead of touching the label itself. Starting flags the previous run to stop and launches
 * another with its own Run and copies of the strings, so a run needs nothing from the marquee
 * object. A run ends when its stop flag is set or its window is destroyed, and a process-wide
 * count tracks those still going.
 */
#include "job_window/title_marquee.h"

#include <thread>

#include "job_window/marquee_seam.h"
#include "jobs/thread_names.h"
#include "runtime/log.h"
#include "text/utf8.h"
#include "tk/host.h"

namespace folio::job_window {

namespace {

struct Alive {
  std::mutex mutex;
  std::condition_variable cv;
  int runs = 0;
};

Alive& alive() {
  static Alive* a = new Alive;  // outlives detached runs at exit
  return *a;
}

void show(const std::string& window, const std::string& label, const std::string& text) {
  // The label may be gone by the time the posted call runs, so its existence is tested there, not
  // here.
  tk::post_to(window, [label, text] {
    if (tk::window_exists(label)) tk::call({label, "configure", "-text", text});
  });
}

}  // namespace

std::string rotate_left(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  std::size_t pos = 0;
  // Moves pos past one whole character, so multi-byte text is never split: "標題" becomes "題標".
  text::next_code_point(utf8, pos);
  return utf8.substr(pos) + utf8.substr(0, pos);
}

TitleMarquee::TitleMarquee(std::string window, std::string label, std::string text, Cycle cycle)
    : window_(std::move(window)), label_(std::move(label)), text_(std::move(text)), cycle_(cycle) {}

std::shared_ptr<TitleMarquee> TitleMarquee::create(std::string window, std::string label, std::string text,
                                                   Cycle cycle) {
  std::shared_ptr<TitleMarquee> marquee(
      new TitleMarquee(std::move(window), std::move(label), std::move(text), cycle));
  // The handler holds only the shared flag, so it does not keep the marquee alive.
  tk::on_destroy(marquee->window_, [flag = marquee->window_alive_] { flag->store(false); });
  return marquee;
}

void TitleMarquee::locked(const std::function<void()>& fn) {
  std::lock_guard lock(mutex_);
  fn();
}

void TitleMarquee::start(const std::function<bool()>& allowed) {
  std::lock_guard lock(mutex_);
  // A refusal leaves before the current run is flagged, so that run carries on.
  if (allowed && !allowed()) return;
  if (current_) {
    std::lock_guard run_lock(current_->mutex);
    current_->stop = true;
    current_->cv.notify_all();
  }
  current_ = std::make_shared<Run>();
  jobs::next_thread_number();  // a run is one of the process's numbered threads
  {
    // Counted before the thread exists, so wait_all_ended() cannot miss a run that has yet to
    // begin.
    std::lock_guard a(alive().mutex);
    ++alive().runs;
  }
  std::thread(body, current_, window_alive_, window_, label_, text_, cycle_).detach();
}

// Only signals; the run may still be finishing when this returns.
void TitleMarquee::stop() {
  std::lock_guard lock(mutex_);
  if (!current_) return;
  std::lock_guard run_lock(current_->mutex);
  current_->stop = true;
  current_->cv.notify_all();
}

void TitleMarquee::body(std::shared_ptr<Run> run, std::shared_ptr<std::atomic<bool>> window_alive,
                        std::string window, std::string label, std::string text, Cycle cycle) {
  auto stopped = [&] {
    std::lock_guard lock(run->mutex);
    return run->stop;
  };
  auto wait = [&] {
    std::unique_lock lock(run->mutex);
    // A stop cuts the pause short, and one set beforehand skips it.
    run->cv.wait_for(lock, kStep, [&] { return run->stop; });
  };
  try {
    for (;;) {
      if (cycle == Cycle::caching) {
        if (stopped()) {
          log_line("[info]循環標題已停止運行");
          break;
        }
        if (!window_alive->load()) break;
        show(window, label, text);
        text = rotate_left(text);
        if (window_alive->load()) show(window, label, text);
        wait();
      } else {
        // Here stop is tested only after showing, so even a run stopped at once posts its texts:
        // "abc", then "bca".
        if (!window_alive->load()) break;
        show(window, label, text);
        text = rotate_left(text);
        show(window, label, text);
        wait();
        if (stopped()) {
          log_line("[info]循環標題已停止運行");
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    log_error_text(std::string("Exception in marquee thread: ") + e.what() + "\n");
  }
  std::lock_guard a(alive().mutex);
  --alive().runs;
  alive().cv.notify_all();
}

namespace marquee_seam {

bool wait_all_ended(std::chrono::milliseconds timeout) {
  std::unique_lock lock(alive().mutex);
  return alive().cv.wait_for(lock, timeout, [] { return alive().runs == 0; });
}

int runs_alive() {
  std::lock_guard lock(alive().mutex);
  return alive().runs;
}

}  // namespace marquee_seam

}  // namespace folio::job_window
