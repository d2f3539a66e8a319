// The shape that the search job and the copy job share.
//
// A job runs on a thread of its own. It handles the files directly in its
// root folder itself and starts one logical worker per immediate subfolder.
// A worker walks its folder tree top-down; its folders are read as tasks on
// the job's task pool, so a worker with a large tree uses several threads,
// and thousands of workers never mean thousands of threads. What a worker
// finds is put back in the order of a sequential depth-first walk.
//
// Each job has its own stop token: a stop asked of one job never reaches
// another, and no job can take back a stop asked of another.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/folder_listing.h"
#include "jobs/job_view.h"
#include "jobs/task_pool.h"

namespace folio::jobs {

class TreeJob;

// One logical worker: the walk of one immediate subfolder of a job's root.
class TreeWorker : public std::enable_shared_from_this<TreeWorker> {
 public:
  // What a worker keeps of a folder while the folder's task runs (its
  // descriptors, say); dropped when the task ends.
  struct FolderHold {
    virtual ~FolderHold() = default;
  };
  // A folder that the walk visits.
  struct Folder {
    std::string path;  // the worker's folder joined with the names below it
    std::string rel;   // the path relative to the worker's folder; "." for it
    std::string name;  // its name in the folder above
    std::string target;  // where the folder goes, for a worker that writes one
    std::unique_ptr<FolderHold> hold;
    std::vector<std::string> found;  // what the worker keeps of this folder, in order
    std::vector<std::unique_ptr<Folder>> subfolders;  // in listing order
  };
  // How a visited folder was read.
  enum class Reading {
    listed,
    unreadable,  // `error` tells why; passed over with everything below it
    left_out,    // passed over silently with everything below it
  };
  // How a visited folder was entered.
  enum class Entering {
    entered,
    failed,    // the worker fails, with `why`
    left_out,  // passed over silently with everything below it
  };

  TreeWorker(TreeJob& job, std::string class_name, std::string folder);
  virtual ~TreeWorker() = default;

  const std::string& folder() const { return root_.path; }
  // The description in the log lines; set when the worker starts running.
  const std::string& description() const { return description_; }
  int thread_number() const { return thread_number_; }

  // Every path that the worker kept, in the order of a sequential walk.
  std::vector<std::string> found_in_walk_order() const;

 protected:
  // The worker's folder's name in the job's root, and what the worker holds
  // of it before its walk; set before the worker starts.
  void set_root(std::string name, std::unique_ptr<FolderHold> hold) {
    root_.name = std::move(name);
    root_.hold = std::move(hold);
  }
  // Called on the worker's folder before anything else.
  virtual void on_start() {}
  // Reads a visited folder's entries; by default the listing of its path.
  virtual Reading read_folder(Folder& folder, std::vector<FolderEntry>& entries, int& error) {
    return list_folder(folder.path, entries, &error) ? Reading::listed : Reading::unreadable;
  }
  // Called for each visited folder once it has been listed, before its
  // files. A failure makes the worker fail with `why` set: it hands over no
  // more files, but its walk goes on to name what it left undone
  // (passed_over), and it ends, counted, once every folder task it started
  // has ended.
  virtual Entering enter(Folder& folder, std::string& why) {
    (void)folder;
    (void)why;
    return Entering::entered;
  }
  // Called for each subfolder that the walk will visit, on the task of the
  // folder above it, before the subfolder's own task is queued.
  virtual void subfolder(const Folder& parent, Folder& sub) {
    (void)parent;
    (void)sub;
  }
  // Called once every file of an entered folder was handed over.
  virtual void files_done(Folder& folder) { (void)folder; }
  // A folder of the walk that cannot be listed (`error` is the errno value);
  // it is passed over with everything below it.
  virtual void unreadable(const Folder& folder, int error) {
    (void)folder;
    (void)error;
  }
  // After a failure: `files` files of `folder` were not handed over.
  virtual void passed_over(const Folder& folder, long long files) {
    (void)folder;
    (void)files;
  }
  // Called for each file of a visited folder, in listing order, after the
  // stop check.
  virtual void file(Folder& folder, const FolderEntry& entry) = 0;
  // The worker has walked its whole folder (log line and counting are done
  // by the caller).
  virtual void on_finished() {}
  // Whether the log lines of each folder task (the worker's start, a
  // folder's files, its end) go out together, as one unit, when the folder's
  // files are done and when the task ends, rather than line by line. For a
  // worker whose files take no time each.
  virtual bool gathers_log_lines() const { return false; }

  TreeJob& job_;

 private:
  friend class TreeJob;
  void begin(std::shared_ptr<TreeJob> keep);
  void run_folder(std::shared_ptr<TreeJob> keep, Folder* folder);
  void walk_folder(const std::shared_ptr<TreeJob>& keep, Folder& folder);
  // Whether the walk goes on: running, or failed and naming what it leaves.
  bool walking() const;
  void task_done();
  void stop_here();
  void fail(const std::string& why);

  std::string class_name_;
  int thread_number_;
  std::string description_;
  Folder root_;
  std::atomic<long> pending_{0};
  enum State : int { running, stopped, failed, finished };
  std::atomic<int> state_{running};
};

class TreeJob : public std::enable_shared_from_this<TreeJob> {
 public:
  struct Settings {
    unsigned threads = 0;  // threads at once; 0 means the processor count
    std::chrono::milliseconds poll{1000};  // the wait's longest sleep
  };

  TreeJob(std::shared_ptr<JobView> view, Settings settings);
  virtual ~TreeJob();
  TreeJob(const TreeJob&) = delete;
  TreeJob& operator=(const TreeJob&) = delete;

  // Starts the job thread. Call once, on a job held by a shared_ptr.
  void start();
  // Asks this job and its workers to stop.
  void request_stop();
  bool stop_requested() const { return stop_.load(std::memory_order_relaxed); }

  // Waits until the job thread has ended (tests, benchmarks).
  bool wait_ended(std::chrono::milliseconds timeout) const;
  bool ended() const;
  // Waits until the job thread and every worker have ended, stopped ones
  // included (tests, benchmarks).
  bool wait_settled(std::chrono::milliseconds timeout) const;

  long long test_count() const { return test_count_.load(); }
  int number_of_worker_threads() const { return number_of_worker_threads_.load(); }
  int count_of_worker_finished_work() const { return count_of_worker_finished_work_.load(); }
  long long number_of_files() const { return number_of_files_; }
  const std::string& thread_name() const { return thread_name_; }

  // Used by the workers.
  JobView& view() { return *view_; }
  void add_test_count(long long n = 1) { test_count_.fetch_add(n, std::memory_order_relaxed); }

 protected:
  // The job's body, on the job thread.
  virtual void run() = 0;

  // The progress set-up: with counting on, "計算數量中...", the count of the
  // files under `root`, then `busy_text`, the maximum, determinate, the tie
  // and 0; with counting off, indeterminate, `busy_text` and the movement.
  void progress_setup(bool counting, const std::string& root, const std::string& busy_text);
  // Adds the number of files in the tree under `path` (links to folders not
  // entered, unreadable folders passed over) to number_of_files().
  void count_files_and_folders(const std::string& path);
  // Starts a logical worker at once.
  void start_worker(const std::shared_ptr<TreeWorker>& worker);
  // The completion wait: true when every started worker has ended counted,
  // false when a stop was asked first. Completion is tested first; the wait
  // wakes as soon as the last worker ends or a stop is asked.
  bool wait_for_workers();
  // Waits until every folder task of every started worker has ended, the
  // tasks of stopped workers included (each ends at its next file).
  void wait_for_tasks();
  // The clean-up: "[info]清理中...", movement off, determinate, 0, 0, the
  // running flag off, a new marquee run.
  void cleanup();
  // No more workers will come: the pool's threads end when idle.
  void close_pool();
  double elapsed_seconds() const;
  void mark_start_time();

  std::shared_ptr<JobView> view_;
  std::vector<std::shared_ptr<TreeWorker>> child_thread_list_;

 private:
  friend class TreeWorker;
  // A worker counted as finished (walked whole, or failed).
  void worker_ended();
  // A worker that will do nothing more.
  void worker_settled();
  void wake_waits();

  Settings settings_;
  std::unique_ptr<TaskPool> pool_;
  std::string thread_name_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> test_count_{0};
  std::atomic<int> number_of_worker_threads_{0};
  std::atomic<int> count_of_worker_finished_work_{0};
  long long number_of_files_ = 0;
  std::chrono::steady_clock::time_point start_time_{};

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool ended_ = false;
  std::atomic<int> settled_{0};
  bool started_ = false;
};

}  // namespace folio::jobs
