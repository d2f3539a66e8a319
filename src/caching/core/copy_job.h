// The copy job: copies the tree under a source folder into a destination
// folder. The files directly in the source are copied by the job itself,
// every immediate subfolder by a ChildCopyWorker that mirrors its folders.
//
// Both trees are walked through folder descriptors held from their roots
// down: every folder and file is opened or made by its name in the folder
// above it, and a link put in the place of a folder on either side, at any
// moment, is never followed. No folder is walked on both sides: a source
// folder that is a folder of the copy (the destination or one it made) is
// left out, and so is a copy that would land on a source folder, so the
// copy never walks what it writes, and nothing is written outside the
// destination.
//
// The two folders are those the user chose: the window pins each by its
// device and inode when it is chosen, and a copy whose folder is another
// one when the copy starts (moved away, replaced by a link or by another
// folder) is refused before anything is written.
//
// Each copy of a folder gets the source folder's permission bits, without
// the set-user and set-group bits; while its files and folders are copied
// into it, it is also open to its owner (what the source folder does not
// allow its owner is taken away at the end).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "caching/core/failure_text.h"
#include "caching/core/file_copy.h"
#include "caching/core/held_folder.h"
#include "jobs/tree_job.h"

namespace folio::caching {

// What stood at a folder's path when the user chose it.
struct FolderPin {
  bool present = false;  // a folder, `id`; else nothing that could be read as one
  FolderId id;
};

// The folder at `path` now, links followed as the copy's start follows them.
FolderPin pin_folder(const std::string& path);

struct CopyRequest {
  std::string src_dir;
  std::string dest_dir;
  bool print_file_path_info = false;
  bool calculate_number_of_files = false;
  // The folders as the user chose them; a copy that finds another folder
  // (or, for a destination that was missing, any folder it did not make
  // itself) at either path when it starts is refused. Unset: the folders
  // as they stand when the copy starts.
  std::optional<FolderPin> src_pin;
  std::optional<FolderPin> dest_pin;
};

// The texts of the error box that refuses a copy whose folder is no longer
// the one chosen.
inline constexpr const char* kSourceReplacedText = "選取的緩存來源已被移動或替換，請重新選取路徑!";
inline constexpr const char* kDestinationReplacedText = "選取的緩存目的地已被移動或替換，請重新選取路徑!";

class FCopy : public jobs::TreeJob {
 public:
  FCopy(CopyRequest request, std::shared_ptr<jobs::JobView> view, Settings settings = {});

  // Copies one file; a failure is recorded in error_logs(), never raised.
  // `entry` is what the folder listing said of the source: a link there is
  // followed, nothing else that stands there then.
  void win_x_copy(const FileAt& src, const FileAt& dest, const jobs::FolderEntry& entry);

  // One line per failed copy: "檔案: {} 複製失敗。 錯誤: {}\n", with the
  // paths as they are.
  std::vector<std::string> error_logs() const;
  // The same failures as the failure box lists them, one line each: the
  // paths as shown_path() shows them.
  std::vector<std::string> box_lines() const;
  const CopyRequest& request() const { return request_; }
  // The ways of copying that the job's threads share; set before start().
  CopyWays& copy_ways() { return ways_; }

 protected:
  void run() override;

 private:
  class ChildCopyWorker;
  void body();
  enum class Side { source, destination };
  struct IdHash {
    std::size_t operator()(const FolderId& id) const {
      return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 1000003u ^ id.device);
    }
  };

  // Records a failure.
  void record_error(FailureText line);
  // Refuses the copy before anything is written: `text` in an error box.
  void refuse(const std::string& log, const std::string& text);
  // The destination folder, opened once. One that was missing when the
  // copy started is taken only as the copy makes it, with `create` (and
  // the folders above it). Null, with `error`, when it is not there.
  std::shared_ptr<HeldFolder> destination_root(bool create, int& error);
  // Makes the missing destination and holds the folder made; called with
  // destination_mutex_ held.
  std::shared_ptr<HeldFolder> make_destination(int& error);
  // Takes `id` for one side of the copy: false when it is a folder of the
  // other side.
  bool claim(const FolderId& id, Side side);
  // Whether the folder `folder` is the destination or lies inside it.
  bool lies_in_destination(const std::shared_ptr<HeldFolder>& folder);
  // A copy of a folder that must get its bits once everything is in it.
  void set_mode_at_end(std::shared_ptr<HeldFolder> mirror, mode_t mode, std::string target);
  // Gives those copies their bits, the deepest first.
  void set_modes_at_end();
  // Records a failure when the destination no longer stands at its path.
  void check_destination_stands();

  CopyRequest request_;
  CopyWays ways_;
  mutable std::mutex errors_mutex_;
  std::vector<FailureText> failures_;
  std::shared_ptr<HeldFolder> source_root_;
  std::mutex destination_mutex_;
  std::shared_ptr<HeldFolder> destination_root_;
  bool destination_missing_ = false;  // no destination when the copy started
  std::mutex sides_mutex_;
  std::unordered_map<FolderId, Side, IdHash> sides_;
  struct LateMode {
    std::shared_ptr<HeldFolder> mirror;
    mode_t mode;
    std::string target;
  };
  std::mutex modes_mutex_;
  std::vector<LateMode> late_modes_;
};

// The warning that lists failed copies: at most `shown` lines, then the
// number of the rest.
std::string failed_copies_text(const std::vector<std::string>& error_logs, std::size_t shown = 20);

}  // namespace folio::caching
