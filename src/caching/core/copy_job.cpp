#include "caching/core/copy_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Makes the folder `name` in `parent` (the copy of a source folder) and
// holds it; null with `error` set when it cannot be made. A link standing
// where the folder goes (one planted in the copy, or swapped in meanwhile)
// is replaced by the folder, never followed. A folder made gets `mode`, less
// what the process's umask takes away. `fresh` tells that the folder was
// made now, so it holds nothing.
std::shared_ptr<HeldFolder> make_mirror(const std::shared_ptr<HeldFolder>& parent, const std::string& name, mode_t mode,
                                        bool& fresh, int& error) {
  fresh = false;
  error = EEXIST;
  for (int attempt = 0; attempt < 3; ++attempt) {
    {
      const HeldFolder::Use above = parent->use();
      if (!above) {
        error = above.error();
        return nullptr;
      }
      if (::mkdirat(above.fd(), name.c_str(), mode) == 0) {
        fresh = true;
      } else if (errno != EEXIST) {
        error = errno;
        return nullptr;
      }
    }
    auto mirror = HeldFolder::open_in(parent, name, false, error);
    if (mirror) return mirror;
    if (error == ENOENT) continue;  // gone meanwhile
    if (error == ENOTDIR) {
      error = EEXIST;  // a file stands there
      return nullptr;
    }
    if (error != ELOOP) return nullptr;
    const HeldFolder::Use above = parent->use();
    if (!above || ::unlinkat(above.fd(), name.c_str(), 0) != 0) return nullptr;
    fresh = false;
  }
  return nullptr;
}

}  // namespace

FolderPin pin_folder(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return {true, {st.st_dev, st.st_ino}};
}

std::string failed_copies_text(const std::vector<std::string>& error_logs, std::size_t shown) {
  std::string text = "以下檔案複製失敗:\n";
  for (std::size_t i = 0; i < error_logs.size() && i < shown; ++i) text += error_logs[i];
  if (error_logs.size() > shown)
    text += "...以及其他 " + std::to_string(error_logs.size() - shown) + " 個錯誤。";
  return text;
}

// What a worker holds of a folder: before the folder's task reads it, the
// folders above it on both sides; then the folder itself and its copy,
// open while the task runs, and the source folder's permission bits.
struct CopyHold : jobs::TreeWorker::FolderHold {
  std::shared_ptr<HeldFolder> source_above;
  std::shared_ptr<HeldFolder> mirror_above;  // null: the destination itself
  std::shared_ptr<HeldFolder> source;
  std::shared_ptr<HeldFolder> mirror;
  HeldFolder::Use source_use;
  HeldFolder::Use mirror_use;
  mode_t mode = 0755;
};

namespace {

// A folder's bits as its copy gets them: never set-user-id or set-group-id.
mode_t copied_bits(mode_t mode) { return mode & 07777 & ~(S_ISUID | S_ISGID); }

// "資料夾: PATH", the start of a line about a folder.
FailureText folder_text(std::string_view path) { return FailureText().words("資料夾: ").path(path); }

}  // namespace

class FCopy::ChildCopyWorker : public jobs::TreeWorker {
 public:
  ChildCopyWorker(FCopy& job, const std::string& name, bool through_link)
      : TreeWorker(job, "ChildCopyWorker", jobs::join_path(job.request_.src_dir, name)),
        copy_(job),
        dest_dir_(jobs::join_path(job.request_.dest_dir, name)),
        through_link_(through_link) {
    auto hold = std::make_unique<CopyHold>();
    hold->source_above = job.source_root_;
    set_root(name, std::move(hold));
  }

 protected:
  Reading read_folder(Folder& folder, std::vector<FolderEntry>& entries, int& error) override {
    CopyHold& h = hold(folder);
    const bool root = folder.rel == ".";
    // The worker's own folder is entered also when the listing met a link
    // to a folder there; below it, a link is never entered.
    const bool through_link = root && through_link_;
    auto source = HeldFolder::open_in(h.source_above, folder.name, through_link, error);
    if (!source) return Reading::unreadable;
    if (through_link && copy_.lies_in_destination(source)) return Reading::left_out;
    if (!copy_.claim(source->id(), Side::source)) return Reading::left_out;
    h.source_use = source->use();
    h.source = std::move(source);
    if (!h.source_use) {
      error = h.source_use.error();
      return Reading::unreadable;
    }
    struct stat st;
    if (::fstat(h.source_use.fd(), &st) == 0) h.mode = copied_bits(st.st_mode);
    return jobs::list_folder_at(h.source_use.fd(), entries, &error) ? Reading::listed : Reading::unreadable;
  }

  Entering enter(Folder& folder, std::string& why) override {
    CopyHold& h = hold(folder);
    folder.target = jobs::join_path(dest_dir_, folder.rel);
    int error = 0;
    std::shared_ptr<HeldFolder> above = h.mirror_above ? h.mirror_above : copy_.destination_root(true, error);
    bool fresh = false;
    std::shared_ptr<HeldFolder> mirror =
        above ? make_mirror(above, folder.name, filling_bits(h), fresh, error) : nullptr;
    if (mirror && !copy_.claim(mirror->id(), Side::destination)) return Entering::left_out;  // a source folder
    if (mirror) {
      h.mirror_use = mirror->use();
      if (!h.mirror_use) error = h.mirror_use.error();
    }
    if (!mirror || !h.mirror_use) {
      const FailureText reason = errno_text(error, folder.target);
      why = reason.plain();
      copy_.record_error(folder_text(folder.target).words(" 建立失敗。 錯誤: ").then(reason));
      return Entering::failed;
    }
    give_bits(folder, h, mirror);
    h.mirror = std::move(mirror);
    if (!fresh) remove_dead_temporaries(h.mirror_use.fd());
    if (copy_.ways_.entered) copy_.ways_.entered(folder.path, folder.target);
    return Entering::entered;
  }

  void subfolder(const Folder& parent, Folder& sub) override {
    const CopyHold& h = hold(parent);
    auto next = std::make_unique<CopyHold>();
    next->source_above = h.source;
    next->mirror_above = h.mirror;
    sub.hold = std::move(next);
  }

  void files_done(Folder& folder) override {
    // The copies went into the folder the worker made and holds. Should it
    // no longer stand where it was made (moved away, a link put in its
    // place), they are not where the user will look for them.
    const CopyHold& h = hold(folder);
    int error = 0;
    std::shared_ptr<HeldFolder> above = h.mirror_above ? h.mirror_above : copy_.destination_root(false, error);
    if (!above || !h.mirror) return;
    const HeldFolder::Use use = above->use();
    struct stat st;
    if (use && ::fstatat(use.fd(), folder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        FolderId{st.st_dev, st.st_ino} == h.mirror->id())
      return;
    copy_.record_error(folder_text(folder.target).words(" 在緩存時被移走或替換，其中的檔案不在該處。"));
  }

  void unreadable(const Folder& folder, int error) override {
    if (error == ENOENT) return;  // gone since it was listed: nothing is left to copy
    copy_.record_error(folder_text(folder.path).words(" 無法讀取。 錯誤: ").then(errno_text(error, folder.path)));
  }

  void passed_over(const Folder& folder, long long files) override {
    copy_.record_error(folder_text(folder.path).words(" 中有 " + std::to_string(files) + " 個檔案未複製。"));
  }

  void file(Folder& folder, const FolderEntry& entry) override {
    const CopyHold& h = hold(folder);
    copy_.win_x_copy({h.source_use.fd(), entry.name, jobs::join_path(folder.path, entry.name)},
                     {h.mirror_use.fd(), entry.name, jobs::join_path(folder.target, entry.name)}, entry);
    if (copy_.request_.calculate_number_of_files) copy_.view().add_progress(1);
    copy_.add_test_count();
  }

 private:
  static CopyHold& hold(const Folder& folder) { return static_cast<CopyHold&>(*folder.hold); }

  // The bits of a folder's copy while it is filled: the source folder's,
  // and all of its owner's.
  static mode_t filling_bits(const CopyHold& h) { return h.mode | S_IRWXU; }

  // Gives the copy of `folder` the source folder's bits, also when it was
  // there before; the bits that would keep its owner from filling it are
  // added until the end of the copy.
  void give_bits(const Folder& folder, const CopyHold& h, const std::shared_ptr<HeldFolder>& mirror) {
    const mode_t filling = filling_bits(h);
    struct stat st;
    int error = 0;
    if (::fstat(h.mirror_use.fd(), &st) != 0) {
      error = errno;
    } else if ((st.st_mode & 07777) != filling && ::fchmod(h.mirror_use.fd(), filling) != 0) {
      error = errno;
    }
    if (error != 0) {
      copy_.record_error(
          folder_text(folder.target).words(" 權限設定失敗。 錯誤: ").then(errno_text(error, folder.target)));
      return;
    }
    if (filling != h.mode) copy_.set_mode_at_end(mirror, h.mode, folder.target);
  }

  FCopy& copy_;
  std::string dest_dir_;
  bool through_link_;  // the listing met a link to a folder in the worker's place
};

FCopy::FCopy(CopyRequest request, std::shared_ptr<jobs::JobView> view, Settings settings)
    : TreeJob(std::move(view), settings), request_(std::move(request)) {}

std::vector<std::string> FCopy::error_logs() const {
  std::lock_guard lock(errors_mutex_);
  std::vector<std::string> lines;
  lines.reserve(failures_.size());
  for (const FailureText& f : failures_) lines.push_back(f.plain() + "\n");
  return lines;
}

std::vector<std::string> FCopy::box_lines() const {
  std::lock_guard lock(errors_mutex_);
  std::vector<std::string> lines;
  lines.reserve(failures_.size());
  // Each line ends with its own line break, kept out of the escaping.
  for (const FailureText& f : failures_) lines.push_back(f.for_box() + "\n");
  return lines;
}

void FCopy::record_error(FailureText line) {
  std::lock_guard lock(errors_mutex_);
  failures_.push_back(std::move(line));
}

void FCopy::win_x_copy(const FileAt& src, const FileAt& dest, const FolderEntry& entry) {
  if (request_.print_file_path_info) log_line("複製: " + src.shown + " >> " + dest.shown);
  FailureText error;
  if (is_special(entry.type) || is_special(entry.target)) {
    // Never opened: a FIFO or a device could block the copy for ever.
    error.words("不是一般檔案: '").path(src.shown).words("'");
  } else if (dest.dir < 0) {
    error = errno_text(ENOENT, dest.shown);  // no destination folder (yet)
  } else {
    error = copy_file_at(src, entry.type == DT_LNK, dest, ways_);
  }
  if (error.empty()) return;
  FailureText line = FailureText().words("檔案: ").path(src.shown).words(" 複製失敗。 錯誤: ").then(error);
  const std::string logged = request_.print_file_path_info ? line.plain() : std::string();
  record_error(std::move(line));
  if (request_.print_file_path_info) log_line(logged);
}

std::shared_ptr<HeldFolder> FCopy::destination_root(bool create, int& error) {
  std::lock_guard lock(destination_mutex_);
  if (destination_root_) return destination_root_;
  std::shared_ptr<HeldFolder> root;
  if (destination_missing_) {
    // Missing when the copy started: only the folder that the copy makes
    // is taken, never one that someone put there since.
    error = ENOENT;
    if (create) root = make_destination(error);
  } else {
    root = HeldFolder::open_root(request_.dest_dir, error);
  }
  if (!root) return nullptr;
  if (!claim(root->id(), Side::destination)) {
    error = EEXIST;  // the source itself
    return nullptr;
  }
  destination_root_ = std::move(root);
  return destination_root_;
}

std::shared_ptr<HeldFolder> FCopy::make_destination(int& error) {
  // The folders above it are made by their path; the destination itself is
  // made in the folder above it, held, and it is the folder made that the
  // copy holds from then on.
  std::string path = request_.dest_dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string above_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (name.empty() || name == "." || name == ".." || name == "/") {
    error = ENOENT;
    return nullptr;
  }
  std::error_code ec;
  fs::create_directories(above_path, ec);
  const std::shared_ptr<HeldFolder> above = HeldFolder::open_root(above_path, error);
  if (!above) return nullptr;
  const HeldFolder::Use use = above->use();
  if (!use) {
    error = use.error();
    return nullptr;
  }
  if (::mkdirat(use.fd(), name.c_str(), 0777) != 0) {
    error = errno;  // EEXIST: something was put there since the copy started
    return nullptr;
  }
  return HeldFolder::open_root_at(use.fd(), name, error);
}

bool FCopy::claim(const FolderId& id, Side side) {
  std::lock_guard lock(sides_mutex_);
  const auto [it, added] = sides_.emplace(id, side);
  return added || it->second == side;
}

bool FCopy::lies_in_destination(const std::shared_ptr<HeldFolder>& folder) {
  int error = 0;
  const std::shared_ptr<HeldFolder> dest = destination_root(false, error);
  if (!dest) return false;
  const HeldFolder::Use use = folder->use();
  if (!use) return false;
  // Up through "..", each step held, until the top of the file system.
  int fd = ::dup(use.fd());
  FolderId id = folder->id();
  for (int depth = 0; fd >= 0 && depth < 4096; ++depth) {
    if (id == dest->id()) {
      ::close(fd);
      return true;
    }
    const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) break;
    const FolderId above{st.st_dev, st.st_ino};
    if (above == id) break;  // the top
    id = above;
  }
  if (fd >= 0) ::close(fd);
  return false;
}

void FCopy::set_mode_at_end(std::shared_ptr<HeldFolder> mirror, mode_t mode, std::string target) {
  std::lock_guard lock(modes_mutex_);
  late_modes_.push_back({std::move(mirror), mode, std::move(target)});
}

void FCopy::set_modes_at_end() {
  std::vector<LateMode> modes;
  {
    std::lock_guard lock(modes_mutex_);
    modes.swap(late_modes_);
  }
  // Each folder came after the folder above it: the last first, so that
  // every folder above one is still open to its owner when it is reached.
  for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
    const HeldFolder::Use use = it->mirror->use();
    const int error = !use ? use.error() : ::fchmod(use.fd(), it->mode) == 0 ? 0 : errno;
    if (error != 0)
      record_error(folder_text(it->target).words(" 權限設定失敗。 錯誤: ").then(errno_text(error, it->target)));
  }
}

void FCopy::check_destination_stands() {
  std::shared_ptr<HeldFolder> dest;
  {
    std::lock_guard lock(destination_mutex_);
    dest = destination_root_;
  }
  if (!dest) return;
  struct stat st;
  if (::stat(request_.dest_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      FolderId{st.st_dev, st.st_ino} == dest->id())
    return;
  record_error(folder_text(request_.dest_dir).words(" 在緩存時被移走或替換，其中的檔案不在該處。"));
}

void FCopy::refuse(const std::string& log, const std::string& text) {
  log_line(log);
  cleanup();
  view_->error_box("錯誤", text);
}

void FCopy::run() {
  body();
  // The job object outlives its run: its folders are let go now.
  source_root_.reset();
  std::lock_guard lock(destination_mutex_);
  destination_root_.reset();
}

void FCopy::body() {
  const CopyRequest& r = request_;
  mark_start_time();
  view_->stop_marquee();
  view_->set_running(true);
  log_line("[FCopy] 主線程已啟動!");
  progress_setup(r.calculate_number_of_files, r.src_dir, "緩存中...");

  int error = 0;
  source_root_ = HeldFolder::open_root(r.src_dir, error);
  const HeldFolder::Use source = source_root_ ? source_root_->use() : HeldFolder::Use();
  std::vector<FolderEntry> entries;
  if (!source || !jobs::list_folder_at(source.fd(), entries)) {
    refuse("[FCopy]無法讀取緩存來源: " + r.src_dir, "無法讀取緩存來源:\n" + shown_path(r.src_dir));
    return;
  }
  if (r.src_pin && !(r.src_pin->present && r.src_pin->id == source_root_->id())) {
    refuse("[FCopy]緩存來源已被移動或替換: " + r.src_dir, kSourceReplacedText);
    return;
  }
  claim(source_root_->id(), Side::source);
  // The destination as it stands now: the folder chosen, or, when none was
  // there then, none.
  int dest_error = 0;
  std::shared_ptr<HeldFolder> dest = HeldFolder::open_root(r.dest_dir, dest_error);
  if (r.dest_pin) {
    const bool chosen = r.dest_pin->present ? dest && dest->id() == r.dest_pin->id : !dest && dest_error == ENOENT;
    if (!chosen) {
      refuse("[FCopy]緩存目的地已被移動或替換: " + r.dest_dir, kDestinationReplacedText);
      return;
    }
  }
  if (dest && !claim(dest->id(), Side::destination)) {
    log_line("[FCopy]來源與目的地是同一個資料夾: " + r.src_dir);
    cleanup();
    view_->warning_box("警告", "緩存來源與目的地是同一個資料夾，沒有複製任何檔案。");
    return;
  }
  {
    std::lock_guard lock(destination_mutex_);
    destination_root_ = dest;
    destination_missing_ = !dest && dest_error == ENOENT;
  }
  if (dest) {
    const HeldFolder::Use use = dest->use();
    if (use) remove_dead_temporaries(use.fd());
  }
  for (const FolderEntry& e : entries) {
    if (e.target == DT_REG) {
      // The destination, once there: a worker may have made it meanwhile.
      if (!dest) dest = destination_root(false, error);
      const HeldFolder::Use into = dest ? dest->use() : HeldFolder::Use();
      win_x_copy({source.fd(), e.name, jobs::join_path(r.src_dir, e.name)},
                 {into.fd(), e.name, jobs::join_path(r.dest_dir, e.name)}, e);
      add_test_count();
      view_->add_progress(1);
    } else if (e.target == DT_DIR) {
      start_worker(std::make_shared<ChildCopyWorker>(*this, e.name, e.type == DT_LNK));
    }
  }
  log_line("[FCopy]開啟子線程數:  " + std::to_string(number_of_worker_threads()));

  const bool finished = wait_for_workers();
  if (!finished) wait_for_tasks();  // each ends at its next file: nothing is written after the job
  set_modes_at_end();
  check_destination_stands();
  if (!finished) {
    cleanup();
    log_line("[info]緩存工作已終止!");
    return;
  }
  const double seconds = elapsed_seconds();
  cleanup();
  view_->info_box("資訊", jobs::timing_box_text("緩存成功!", "緩存", seconds, test_count()));
  const auto lines = box_lines();
  if (!lines.empty()) view_->warning_box("警告", failed_copies_text(lines));
  view_->focus();
}

}  // namespace folio::caching
