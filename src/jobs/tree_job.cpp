/*
 * Walks folder trees on a pool of threads, one task per folder, and lets callers wait for the
 * outcome. `start` runs the job's `run` on a thread of its own; `start_worker` queues a worker's
 * root folder, and each folder's task queues its subfolders. `pending_` counts a worker's open
 * tasks, and the task that brings it to 0 settles the worker. The job counts workers twice: as
 * ended when they finished or failed, and as settled when no task is left, however they went.
 */
#include "jobs/tree_job.h"

#include <thread>

#include "jobs/thread_names.h"
#include "runtime/log.h"

namespace folio::jobs {

// ---- TreeWorker ----

TreeWorker::TreeWorker(TreeJob& job, std::string class_name, std::string folder)
    : job_(job), class_name_(std::move(class_name)), thread_number_(next_thread_number()) {
  root_.path = std::move(folder);
  root_.rel = ".";
}

void TreeWorker::begin(std::shared_ptr<TreeJob> keep) {
  pending_.store(1);
  auto self = shared_from_this();
  job_.pool_->submit([self, keep = std::move(keep)]() mutable {
    // The first line joins the lines of the first folder.
    LogBatch batch(self->gathers_log_lines());
    self->description_ = worker_description(self->class_name_, self->thread_number_, current_thread_ident());
    log_line("Worker " + self->description_ + " started. Walk in directory " + self->root_.path);
    self->on_start();
    self->run_folder(std::move(keep), &self->root_);
  });
}

// `keep` holds the job while the task runs, since the worker has no more than a reference to it.
// An exception from the walk becomes a failure of the worker, and `task_done` still follows;
// without it the worker would not settle.
void TreeWorker::run_folder(std::shared_ptr<TreeJob> keep, Folder* folder) {
  LogBatch batch(gathers_log_lines());
  try {
    walk_folder(keep, *folder);
  } catch (const std::exception& e) {
    fail(e.what());
  } catch (...) {
    fail("unknown error");
  }
  folder->hold.reset();
  task_done();
}

// A failed worker goes on through the tree to report the files it passes over, until a stop is
// asked for; a stopped one does not.
bool TreeWorker::walking() const {
  const int state = state_.load();
  return state == running || (state == failed && !job_.stop_requested());
}

void TreeWorker::walk_folder(const std::shared_ptr<TreeJob>& keep, Folder& folder) {
  if (!walking()) return;
  std::vector<FolderEntry> entries;
  int error = 0;
  switch (read_folder(folder, entries, error)) {
    case Reading::listed:
      break;
    case Reading::unreadable:
      unreadable(folder, error);
      return;
    case Reading::left_out:
      return;
  }
  long long left = 0;  // files not handed over yet
  for (const FolderEntry& e : entries) left += e.is_walk_file() ? 1 : 0;
  bool entered = false;
  if (state_.load() == running) {
    std::string why;
    switch (enter(folder, why)) {
      case Entering::entered:
        entered = true;
        break;
      case Entering::failed:
        fail(why);
        break;
      case Entering::left_out:
        return;
    }
  }
  for (const FolderEntry& e : entries) {
    if (!e.is_walk_file()) continue;
    if (job_.stop_requested()) {
      stop_here();
      break;
    }
    if (state_.load(std::memory_order_relaxed) != running) break;
    file(folder, e);
    --left;
  }
  // With 5 files and a failure noticed after the second, `left` is 3: `files_done` is skipped and
  // 3 files are passed over. An entered folder without files is done at once.
  if (entered && left == 0) files_done(folder);
  if (!walking()) return;
  if (left > 0 && state_.load() == failed) passed_over(folder, left);
  bool written = false;
  for (const FolderEntry& e : entries) {
    if (!e.is_folder()) continue;
    // A folder's lines come before those of its subfolders, which other
    // threads may take up at once.
    if (!written) LogBatch::write();
    written = true;
    auto sub = std::make_unique<Folder>();
    sub->path = join_path(folder.path, e.name);
    sub->rel = folder.rel == "." ? e.name : folder.rel + "/" + e.name;
    sub->name = e.name;
    subfolder(folder, *sub);
    // The parent owns the subfolder through a unique_ptr, so this address stays valid while the
    // vector grows.
    Folder* raw = sub.get();
    folder.subfolders.push_back(std::move(sub));
    // Raised before the submit, while this task still counts itself, so the count cannot reach 0
    // early. A root with two subfolders goes from 1 to 3, then to 0 as the three tasks end.
    pending_.fetch_add(1);
    auto self = shared_from_this();
    job_.pool_->submit([self, keep, raw] { self->run_folder(keep, raw); });
  }
}

void TreeWorker::task_done() {
  // A task that is not the worker's last writes its lines before it counts
  // as done: the last may end at once on another thread, and with it the
  // worker. (A count of 1 can only be this task's own.)
  if (pending_.load() != 1) LogBatch::write();
  if (pending_.fetch_sub(1) != 1) return;
  int expected = running;
  // When the exchange fails it puts the actual state into `expected`, which the test for `failed`
  // reads. A stopped worker matches neither case, so it counts as settled but not as ended.
  if (state_.compare_exchange_strong(expected, finished)) {
    on_finished();
    job_.worker_ended();
    log_line("Worker " + description_ + " finished work!");
  } else if (expected == failed) {
    job_.worker_ended();  // only now: no task of it is left
  }
  // Every line of a settled worker has been written.
  LogBatch::write();
  job_.worker_settled();
}

void TreeWorker::stop_here() {
  int expected = running;
  // Several tasks may notice the stop at once; the one that moves the state away from running logs
  // it. A worker that has failed stays failed.
  if (!state_.compare_exchange_strong(expected, stopped)) return;
  log_line("Worker " + description_ + " stopped.");
}

void TreeWorker::fail(const std::string& why) {
  int expected = running;
  if (!state_.compare_exchange_strong(expected, failed)) return;
  log_line("Worker " + description_ + " failed: " + why);
  LogBatch::write();
}

// Gives a folder before its subfolders, and these in listed order: they are pushed in reverse
// because the stack returns the last first. A root with a (holding a1) and b gives root, a, a1, b.
// The tree is read without a lock, so the worker must have settled.
std::vector<std::string> TreeWorker::found_in_walk_order() const {
  std::vector<std::string> out;
  std::vector<const Folder*> stack{&root_};
  while (!stack.empty()) {
    const Folder* f = stack.back();
    stack.pop_back();
    out.insert(out.end(), f->found.begin(), f->found.end());
    for (auto it = f->subfolders.rbegin(); it != f->subfolders.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

// ---- TreeJob ----

TreeJob::TreeJob(std::shared_ptr<JobView> view, Settings settings)
    : view_(std::move(view)),
      settings_(settings),
      pool_(std::make_unique<TaskPool>(settings.threads)),
      thread_name_("Thread-" + std::to_string(next_thread_number())) {}

TreeJob::~TreeJob() = default;

void TreeJob::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
  }
  auto self = shared_from_this();
  // The detached thread keeps the job alive through `self`. The pool is closed and `ended_` is set
  // also after an exception, so waits for the end still return.
  std::thread([self] {
    try {
      self->run();
    } catch (const std::exception& e) {
      log_error_text("Exception in thread " + self->thread_name_ + ": " + e.what() + "\n");
    } catch (...) {
      log_error_text("Exception in thread " + self->thread_name_ + "\n");
    }
    self->close_pool();
    {
      std::lock_guard lock(self->mutex_);
      self->ended_ = true;
    }
    self->cv_.notify_all();
  }).detach();
}

void TreeJob::request_stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock although it is atomic: otherwise it could fall between a waiter's test
    // and its sleep, and the wake-up would be missed.
    stop_.store(true);
  }
  cv_.notify_all();
}

bool TreeJob::wait_ended(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return ended_; });
}

// The waits are woken only when what they wait for may have come: the last
// started worker ended or settled (one wake-up per job, not two per worker).
// The count changes before the lock is taken for the wake-up, so a wait that
// looked at it under the lock either saw the change or is woken.
void TreeJob::wake_waits() {
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}

void TreeJob::worker_settled() {
  if (settled_.fetch_add(1) + 1 == number_of_worker_threads_.load()) wake_waits();
}

bool TreeJob::wait_settled(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // `ended_` is needed as well: while the job's thread runs, the counts may match with more
  // workers still to come, as 0 and 0 do at the beginning.
  return cv_.wait_for(lock, timeout, [this] { return ended_ && settled_.load() == number_of_worker_threads_.load(); });
}

bool TreeJob::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void TreeJob::mark_start_time() { start_time_ = std::chrono::steady_clock::now(); }

double TreeJob::elapsed_seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time_).count();
}

// An unreadable folder adds nothing and the count goes on. Links to folders are neither entered
// nor counted, so they cannot lead into a loop. Counts of several calls add up.
void TreeJob::count_files_and_folders(const std::string& path) {
  std::vector<std::string> stack{path};
  std::vector<FolderEntry> entries;
  long long sum = 0;
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    if (!list_folder(folder, entries)) continue;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->is_folder()) stack.push_back(join_path(folder, it->name));
      else if (it->is_walk_file()) ++sum;
    }
  }
  number_of_files_ += sum;
}

void TreeJob::progress_setup(bool counting, const std::string& root, const std::string& busy_text) {
  if (counting) {
    view_->set_status("計算數量中...");
    count_files_and_folders(root);
    view_->set_status(busy_text);
    view_->set_bar_maximum(number_of_files_);
    view_->set_bar_mode(BarMode::determinate);
    view_->tie_bar();
    view_->set_progress(0);
  } else {
    view_->set_bar_mode(BarMode::indeterminate);
    view_->set_status(busy_text);
    view_->start_bar_movement();
  }
}

void TreeJob::start_worker(const std::shared_ptr<TreeWorker>& worker) {
  child_thread_list_.push_back(worker);
  // Counted before it begins, so a quick worker cannot end while it is not yet included.
  number_of_worker_threads_.fetch_add(1);
  worker->begin(shared_from_this());
}

void TreeJob::worker_ended() {
  if (count_of_worker_finished_work_.fetch_add(1) + 1 == number_of_worker_threads_.load()) wake_waits();
}

bool TreeJob::wait_for_workers() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Tested before the stop, so the result is true when all workers have ended, even if a stop
    // came meanwhile. Call this after the last `start_worker`: with none started, 0 equals 0 and
    // it returns at once. After false, tasks may still be running, and `wait_for_tasks` waits for
    // them.
    if (count_of_worker_finished_work_.load() == number_of_worker_threads_.load()) return true;
    if (stop_.load()) return false;
    cv_.wait_for(lock, settings_.poll);
  }
}

void TreeJob::wait_for_tasks() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return settled_ == number_of_worker_threads_.load(); });
}

void TreeJob::cleanup() {
  log_line("[info]清理中...");
  view_->stop_bar_movement();
  view_->set_bar_mode(BarMode::determinate);
  view_->set_progress(0);
  // A run without counting does not call `tie_bar`, so the bar's own value is set back as well as
  // the variable.
  view_->set_bar_value(0);
  view_->set_running(false);
  view_->start_marquee();
}

void TreeJob::close_pool() { pool_->close(); }

}  // namespace folio::jobs
