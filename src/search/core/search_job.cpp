/*
 * Runs one search from the first log line to the closing message box. The job walks the root's
 * entries, testing files itself and starting a worker for each subfolder. Workers gather their
 * matches privately and append them to the shared found list when they finish, under the same
 * mutex the job uses. The list is shown only after the wait for the workers succeeds; an
 * unreadable root or a stopped search ends without showing it.
 */
#include "search/core/search_job.h"

#include <dirent.h>

#include "jobs/timing.h"
#include "runtime/log.h"

namespace folio::search {

using jobs::FolderEntry;

namespace {
const char* truth(bool value) { return value ? "True" : "False"; }
}  // namespace

std::string filter_list_text(const std::vector<std::string>& filter_list) {
  std::string out = "[";
  for (std::size_t i = 0; i < filter_list.size(); ++i) {
    if (i) out += ", ";
    out += "'" + filter_list[i] + "'";
  }
  return out + "]";
}

// Holds the job by reference, so the job must outlive the worker.
class FSearch::ChildSearchWorker : public jobs::TreeWorker {
 public:
  ChildSearchWorker(FSearch& job, std::string folder)
      : TreeWorker(job, "ChildSearchWorker", std::move(folder)), search_(job) {}

 protected:
  void file(Folder& folder, const FolderEntry& entry) override {
    const SearchRequest& r = search_.request_;
    // Counted before the name test, so files that don't match are in the total too.
    search_.add_test_count();
    std::string path;
    if (r.print_file_path_info) {
      path = jobs::join_path(folder.path, entry.name);
      log_line(path);
    }
    // Ticks for every file, whereas the job's own files tick only when they are not passed over.
    if (r.calculate_number_of_files) search_.view().add_progress(1);
    const int n = worker_matches(entry.name, r.filter_list, r.filter_dict);
    if (n <= 0) return;
    // The path is still empty unless it was logged above, so it is built only for files that need
    // it.
    if (path.empty()) path = jobs::join_path(folder.path, entry.name);
    // One entry per hit: a file matching two filter names is listed twice.
    for (int i = 0; i < n; ++i) folder.found.push_back(path);
  }

  // Each file takes a moment: a folder's paths go to the log together.
  bool gathers_log_lines() const override { return true; }

  // The walk-order list is made before the lock is taken, so the mutex is held only while the
  // paths are moved. Each worker's paths stay together, but the workers' blocks follow the order
  // in which they finish.
  void on_finished() override {
    auto found = found_in_walk_order();
    if (found.empty()) return;
    std::lock_guard lock(search_.found_mutex_);
    search_.found_book_list_.insert(search_.found_book_list_.end(), std::make_move_iterator(found.begin()),
                                    std::make_move_iterator(found.end()));
  }

 private:
  FSearch& search_;
};

FSearch::FSearch(SearchRequest request, std::shared_ptr<jobs::JobView> view, Settings settings)
    : TreeJob(std::move(view), settings), request_(std::move(request)) {}

// Returns a copy made under the lock, so the caller can read it while workers still append.
std::vector<std::string> FSearch::found_book_list() const {
  std::lock_guard lock(found_mutex_);
  return found_book_list_;
}

void FSearch::examine_top_level_file(const std::string& path, const std::string& name) {
  if (request_.print_file_path_info) log_line(path);
  add_test_count();
  const int n = top_level_matches(name, request_.filter_list, request_.filter_dict);
  // A negative result skips the progress tick as well; 0 adds no entry but still ticks.
  if (n < 0) return;
  if (n > 0) {
    // Workers started earlier in the root's loop may be appending already.
    std::lock_guard lock(found_mutex_);
    for (int i = 0; i < n; ++i) found_book_list_.push_back(path);
  }
  if (request_.calculate_number_of_files) view_->add_progress(1);
}

void FSearch::run() {
  const SearchRequest& r = request_;
  view_->set_running(true);
  log_line("Filter List : " + filter_list_text(r.filter_list));
  log_line(std::string("File must be executable : ") + truth(r.filter_dict.must_be_executable));
  log_line(std::string("Compare from end to start : ") + truth(r.filter_dict.compare_from_end_to_start));
  log_line(std::string("Must same as filter: ") + truth(r.filter_dict.must_same_as_filter_name));
  log_line("Custom ext: " + r.filter_dict.custom_ext_name);
  mark_start_time();
  log_line("[FSearch] 主搜索線程已啟動!");
  view_->stop_marquee();
  progress_setup(r.calculate_number_of_files, r.target_search_path, "正在搜索中...");

  std::vector<FolderEntry> entries;
  if (!jobs::list_folder(r.target_search_path, entries)) {
    // The root cannot be read: the window goes back to idle and says which
    // folder it was.
    log_line("[FSearch]無法讀取搜索路徑: " + r.target_search_path);
    cleanup();
    view_->error_box("錯誤", "無法讀取搜索路徑:\n" + r.target_search_path);
    return;
  }
  {
    // The paths of the root's files go to the log together.
    LogBatch batch;
    for (const FolderEntry& e : entries) {
      const std::string path = jobs::join_path(r.target_search_path, e.name);
      if (e.target == DT_DIR) {
        // The worker starts while the loop is still going through the root. Entries that are
        // neither folders nor regular files are skipped.
        start_worker(std::make_shared<ChildSearchWorker>(*this, path));
      } else if (e.target == DT_REG) {
        examine_top_level_file(path, e.name);
      }
    }
  }
  log_line("[FSearch]開啟子線程數:  " + std::to_string(number_of_worker_threads()));

  // False means the search was stopped: paths found so far are not shown, but cleanup still runs.
  if (!wait_for_workers()) {
    log_line("[info]正在中止搜索工作...");
    log_line("[info]搜索工作已終止!");
    cleanup();
    return;
  }
  view_->show_found(found_book_list());
  const double seconds = elapsed_seconds();
  view_->info_box("資訊", jobs::timing_box_text("搜索成功!", "搜索", seconds, test_count()));
  view_->focus();
  cleanup();
}

}  // namespace folio::search
