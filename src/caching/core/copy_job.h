// The copy job: copies the tree under a source folder into a destination
// folder. The files directly in the source are copied by the job itself,
// every immediate subfolder by a ChildCopyWorker that mirrors its folders.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "caching/core/file_copy.h"
#include "jobs/tree_job.h"

namespace folio::caching {

struct CopyRequest {
  std::string src_dir;
  std::string dest_dir;
  bool print_file_path_info = false;
  bool calculate_number_of_files = false;
};

class FCopy : public jobs::TreeJob {
 public:
  FCopy(CopyRequest request, std::shared_ptr<jobs::JobView> view, Settings settings = {});

  // Copies one file; a failure is recorded in error_logs(), never raised.
  // `entry`, when given, is what the folder listing said of the source.
  void win_x_copy(const std::string& src_path, const std::string& dest_path,
                  const jobs::FolderEntry* entry = nullptr);

  // One line per failed copy: "檔案: {} 複製失敗。 錯誤: {}\n".
  std::vector<std::string> error_logs() const;
  const CopyRequest& request() const { return request_; }
  // The ways of copying that the job's threads share; set before start().
  CopyWays& copy_ways() { return ways_; }

 protected:
  void run() override;

 private:
  class ChildCopyWorker;
  void record_error(std::string line);

  CopyRequest request_;
  CopyWays ways_;
  mutable std::mutex errors_mutex_;
  std::vector<std::string> error_logs_;
};

// The warning that lists failed copies: at most `shown` lines, then the
// number of the rest.
std::string failed_copies_text(const std::vector<std::string>& error_logs, std::size_t shown = 20);

}  // namespace folio::caching
