// The caching window: choose a source folder and a destination folder, set
// two options and copy the source's tree into the destination on the copy
// job's threads, with a status label and a progress bar. Each call builds a
// new, independent window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "jobs/tree_job.h"

namespace folio::caching {

struct CacheWindowContext {
  // The master of the window (the main window's path).
  std::string owner = ".";
  // The window icon (the application's textures.download_alt_icon).
  std::string icon_path;
  // Read at each press of "開始緩存".
  std::function<bool()> debug_mode;
  // Keeps the job started last (the application's copy job slot).
  std::function<void(std::shared_ptr<jobs::TreeJob>)> keep_job;
  // The jobs' thread count and poll.
  jobs::TreeJob::Settings job_settings{};
};

// UI thread. Builds the window, starts its title marquee and returns the
// window's path.
std::string build_cache_window(const CacheWindowContext& context);

// Makes the folder named after the last component of `source_folder` inside
// `cache_folder` (missing parents included, an existing folder being no
// error), packs the label "等待中...." into the window `window_path` and
// destroys that window. Copies nothing. A failure to make the folder escapes
// (std::filesystem::filesystem_error) before the window is touched. UI thread.
void make_cache_folder_and_close(const std::string& source_folder, const std::string& cache_folder,
                                 const std::string& window_path);

}  // namespace folio::caching
