// The search job: the files directly in the search root are examined by the
// job itself, every immediate subfolder by a ChildSearchWorker; the found
// list reaches the window when every worker has finished.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/tree_job.h"
#include "search/core/name_rule.h"

namespace folio::search {

struct SearchRequest {
  std::string target_search_path;
  std::vector<std::string> filter_list;
  SearchOptions filter_dict;
  bool calculate_number_of_files = false;
  bool print_file_path_info = false;
};

class FSearch : public jobs::TreeJob {
 public:
  FSearch(SearchRequest request, std::shared_ptr<jobs::JobView> view, Settings settings = {});

  // The found list as it stands.
  std::vector<std::string> found_book_list() const;
  const SearchRequest& request() const { return request_; }

 protected:
  void run() override;

 private:
  class ChildSearchWorker;
  void examine_top_level_file(const std::string& path, const std::string& name);

  SearchRequest request_;
  mutable std::mutex found_mutex_;
  std::vector<std::string> found_book_list_;
};

// "['a', 'b']": the filter list as the job's first log line writes it.
std::string filter_list_text(const std::vector<std::string>& filter_list);

}  // namespace folio::search
