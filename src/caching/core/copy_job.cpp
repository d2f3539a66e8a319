#include "caching/core/copy_job.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "jobs/timing.h"
#include "runtime/log.h"

namespace folio::caching {

using jobs::FolderEntry;
namespace fs = std::filesystem;

namespace {

bool is_special(unsigned char type) { return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK; }

std::string errno_text(int err, const std::string& path) {
  return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'";
}

// Makes the mirror folder `target` and the folders above it; empty text or
// the error. A link standing where the folder goes (one planted in the copy)
// is replaced by the folder, never followed. `fresh` tells that the folder
// was made now, so it holds nothing.
std::string make_mirror(const std::string& target, bool& fresh) {
  fresh = false;
  std::string path = target;
  while (path.size() > 2 && path.ends_with("/.")) path.resize(path.size() - 2);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::mkdir(path.c_str(), 0777) == 0) {
      fresh = true;
      return {};
    }
    const int err = errno;
    if (err == EEXIST) {
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
      if (S_ISDIR(st.st_mode)) return {};
      if (S_ISLNK(st.st_mode) && ::unlink(path.c_str()) == 0) continue;
      return errno_text(EEXIST, target);
    }
    if (err != ENOENT) return errno_text(err, target);
    std::error_code ec;
    fresh = fs::create_directories(fs::path(path).lexically_normal(), ec);
    if (ec) return "[Errno " + std::to_string(ec.value()) + "] " + ec.message() + ": '" + target + "'";
    return {};
  }
  return errno_text(EEXIST, target);
}

// `inner` with `outer` and one "/" taken off its front, when `inner` lies
// inside `outer`; the empty text otherwise.
std::string path_below(const std::string& outer, const std::string& inner) {
  if (outer.empty() || inner.size() <= outer.size()) return {};
  if (inner.compare(0, outer.size(), outer) != 0) return {};
  if (outer.back() == '/') return inner.substr(outer.size());
  if (inner[outer.size()] != '/') return {};
  return inner.substr(outer.size() + 1);
}

// Whether `inner` is `outer` or lies inside it.
bool in_tree(const std::string& outer, const std::string& inner) {
  return inner == outer || !path_below(outer, inner).empty();
}

}  // namespace

std::string failed_copies_text(const std::vector<std::string>& error_logs, std::size_t shown) {
  std::string text = "以下檔案複製失敗:\n";
  for (std::size_t i = 0; i < error_logs.size() && i < shown; ++i) text += error_logs[i];
  if (error_logs.size() > shown)
    text += "...以及其他 " + std::to_string(error_logs.size() - shown) + " 個錯誤。";
  return text;
}

class FCopy::ChildCopyWorker : public jobs::TreeWorker {
 public:
  ChildCopyWorker(FCopy& job, std::string source_dir, std::string dest_dir, std::string left_out)
      : TreeWorker(job, "ChildCopyWorker", std::move(source_dir)),
        copy_(job),
        dest_dir_(std::move(dest_dir)),
        left_out_(std::move(left_out)) {}

 protected:
  bool enter(Folder& folder, std::string& why) override {
    folder.target = jobs::join_path(dest_dir_, folder.rel);
    bool fresh = false;
    why = make_mirror(folder.target, fresh);
    if (why.empty()) {
      if (!fresh) remove_dead_temporaries(folder.target);
      return true;
    }
    copy_.record_error("資料夾: " + folder.target + " 建立失敗。 錯誤: " + why + "\n");
    return false;
  }

  void unreadable(const Folder& folder, int error) override {
    if (error == ENOENT) return;  // gone since it was listed: nothing is left to copy
    copy_.record_error("資料夾: " + folder.path + " 無法讀取。 錯誤: " + errno_text(error, folder.path) + "\n");
  }

  void passed_over(const Folder& folder, long long files) override {
    copy_.record_error("資料夾: " + folder.path + " 中有 " + std::to_string(files) + " 個檔案未複製。\n");
  }

  void file(Folder& folder, const FolderEntry& entry) override {
    copy_.win_x_copy(jobs::join_path(folder.path, entry.name), jobs::join_path(folder.target, entry.name),
                     &entry);
    if (copy_.request_.calculate_number_of_files) copy_.view().add_progress(1);
    copy_.add_test_count();
  }

  bool leave_out(const Folder& parent, const FolderEntry& entry) override {
    if (left_out_.empty()) return false;
    const std::string rel = parent.rel == "." ? entry.name : parent.rel + "/" + entry.name;
    return rel == left_out_;
  }

 private:
  FCopy& copy_;
  std::string dest_dir_;
  std::string left_out_;  // a folder below this worker's that the copy must not walk
};

FCopy::FCopy(CopyRequest request, std::shared_ptr<jobs::JobView> view, Settings settings)
    : TreeJob(std::move(view), settings), request_(std::move(request)) {}

std::vector<std::string> FCopy::error_logs() const {
  std::lock_guard lock(errors_mutex_);
  return error_logs_;
}

void FCopy::record_error(std::string line) {
  std::lock_guard lock(errors_mutex_);
  error_logs_.push_back(std::move(line));
}

void FCopy::win_x_copy(const std::string& src_path, const std::string& dest_path, const FolderEntry* entry) {
  if (request_.print_file_path_info) log_line("複製: " + src_path + " >> " + dest_path);
  std::string error;
  if (entry && (is_special(entry->type) || is_special(entry->target))) {
    // Never opened: a FIFO or a device could block the copy for ever.
    error = "不是一般檔案: '" + src_path + "'";
  } else {
    error = copy_regular_file(src_path, dest_path, ways_);
  }
  if (error.empty()) return;
  record_error("檔案: " + src_path + " 複製失敗。 錯誤: " + error + "\n");
  if (request_.print_file_path_info) log_line("檔案: " + src_path + " 複製失敗。 錯誤: " + error);
}

void FCopy::run() {
  const CopyRequest& r = request_;
  mark_start_time();
  view_->stop_marquee();
  view_->set_running(true);
  log_line("[FCopy] 主線程已啟動!");
  progress_setup(r.calculate_number_of_files, r.src_dir, "緩存中...");

  std::error_code ec;
  const std::string src_real = fs::weakly_canonical(r.src_dir, ec).string();
  const std::string dest_real = ec ? std::string() : fs::weakly_canonical(r.dest_dir, ec).string();
  if (!ec && !src_real.empty() && src_real == dest_real) {
    log_line("[FCopy]來源與目的地是同一個資料夾: " + r.src_dir);
    cleanup();
    view_->warning_box("警告", "緩存來源與目的地是同一個資料夾，沒有複製任何檔案。");
    return;
  }
  // The copy never walks what it writes: a folder that is the destination
  // or lies in it is left out, whatever link leads there. A source that
  // itself lies in the destination (dest/S) could be written only through
  // its own folder S, whose copy would land on the source: that folder is
  // left out instead.
  std::string own_region;
  if (!ec && !dest_real.empty()) {
    const std::string s = path_below(dest_real, src_real);
    if (!s.empty()) own_region = src_real + "/" + s;
  }

  std::vector<FolderEntry> entries;
  if (!jobs::list_folder(r.src_dir, entries)) {
    log_line("[FCopy]無法讀取緩存來源: " + r.src_dir);
    cleanup();
    view_->error_box("錯誤", "無法讀取緩存來源:\n" + r.src_dir);
    return;
  }
  remove_dead_temporaries(r.dest_dir);
  for (const FolderEntry& e : entries) {
    if (e.target == DT_REG) {
      win_x_copy(jobs::join_path(r.src_dir, e.name), jobs::join_path(r.dest_dir, e.name), &e);
      add_test_count();
      view_->add_progress(1);
    } else if (e.target == DT_DIR) {
      const std::string path = jobs::join_path(r.src_dir, e.name);
      std::string left_out;
      std::error_code real_ec;
      const std::string real = dest_real.empty() ? std::string() : fs::canonical(path, real_ec).string();
      if (!real.empty() && !real_ec) {
        const std::string& region = !own_region.empty() && in_tree(src_real, real) ? own_region : dest_real;
        if (in_tree(region, real)) continue;
        left_out = path_below(real, region);
      }
      start_worker(std::make_shared<ChildCopyWorker>(*this, path, jobs::join_path(r.dest_dir, e.name), left_out));
    }
  }
  log_line("[FCopy]開啟子線程數:  " + std::to_string(number_of_worker_threads()));

  if (!wait_for_workers()) {
    wait_for_tasks();  // each ends at its next file: nothing is written after the job
    cleanup();
    log_line("[info]緩存工作已終止!");
    return;
  }
  const double seconds = elapsed_seconds();
  cleanup();
  view_->info_box("資訊", jobs::timing_box_text("緩存成功!", "緩存", seconds, test_count()));
  const auto errors = error_logs();
  if (!errors.empty()) view_->warning_box("警告", failed_copies_text(errors));
  view_->focus();
}

}  // namespace folio::caching
