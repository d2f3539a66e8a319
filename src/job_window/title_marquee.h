// The title marquee of the search and caching windows: a thread that rotates
// a fixed text left by one character every 0.5 s in the window's status label.
//
// Each run has its own stop token, so a run asked to stop ends even when a
// later run has begun meanwhile, and at most one run animates the label. The
// run makes no toolkit call: each label change is a UI-thread step, and it
// learns that its window is gone from a flag that the UI thread sets when
// the window is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace folio::job_window {

class TitleMarquee : public std::enable_shared_from_this<TitleMarquee> {
 public:
  // The order of a cycle. `search`: show, rotate, show, wait, then end when
  // asked to stop. `caching`: end when asked to stop, end when the window
  // is gone, show, rotate, show while the window exists, wait.
  enum class Cycle { search, caching };

  // UI thread: a marquee for `label` of the window `window`, not running.
  static std::shared_ptr<TitleMarquee> create(std::string window, std::string label, std::string text,
                                              Cycle cycle);

  // Starts a new run on its own thread; the run before it, if any, is asked
  // to stop. With `allowed`, the run starts only when it gives true, checked
  // under the lock that start and stop share. Any thread.
  void start(const std::function<bool()>& allowed = {});
  // Asks the current run to stop: it writes "[info]循環標題已停止運行" at its
  // next check and ends. Any thread.
  void stop();
  // Runs `fn` under the lock that start and stop share.
  void locked(const std::function<void()>& fn);

  bool window_alive() const { return window_alive_->load(); }

  // The time between two label changes.
  static constexpr std::chrono::milliseconds kStep{500};

 private:
  struct Run {
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
  };
  TitleMarquee(std::string window, std::string label, std::string text, Cycle cycle);
  static void body(std::shared_ptr<Run> run, std::shared_ptr<std::atomic<bool>> window_alive, std::string window,
                   std::string label, std::string text, Cycle cycle);

  std::string window_;
  std::string label_;
  std::string text_;
  Cycle cycle_;
  std::shared_ptr<std::atomic<bool>> window_alive_ = std::make_shared<std::atomic<bool>>(true);
  std::mutex mutex_;
  std::shared_ptr<Run> current_;
};

// The text rotated left by one character (its first character moves to its end).
std::string rotate_left(const std::string& utf8);

}  // namespace folio::job_window
