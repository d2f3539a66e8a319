// The quick-search window: the found list, the filter names, the folder to
// search, the options, a status line over a progress bar, and the buttons
// that start, stop and save a search. Each call builds a new, independent
// window; its handlers share the window's own state.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "books/core/book_registry.h"
#include "jobs/tree_job.h"

namespace folio::search {

struct SearchWindowContext {
  // The registry that saving adds the found files to (the application's OpenBook).
  books::BookRegistry& registry;
  // The owner of the window (the main window's path).
  std::string owner = ".";
  // The window icon (the application's textures.search_icon).
  std::string icon_path;
  // Read at each press of "開始搜索".
  std::function<bool()> debug_mode;
  // Parses config.ini again without alerts (config_parser with no_alert).
  std::function<void()> reparse_quietly;
  // Keeps the job started last (the application's search job slot).
  std::function<void(std::shared_ptr<jobs::TreeJob>)> keep_job;
  // The jobs' thread count and poll (tests shorten nothing by default).
  jobs::TreeJob::Settings job_settings{};
};

// UI thread. Builds the window (it belongs to its owner), starts its title
// marquee and returns the window's path.
std::string build_search_window(const SearchWindowContext& context);

}  // namespace folio::search
