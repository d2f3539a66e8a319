// Helpers for the search and caching windows under Xvfb: a temporary tree to
// work on, waiting on the event loop with a time limit, and the end of every
// job and marquee run before the toolkit goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/tree_job.h"

namespace folio::testing {

// Serves the event loop until `done` holds or `timeout` has passed; the
// result of `done` at the end.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Serves the event loop for `time`.
void pump_for(std::chrono::milliseconds time);

// A file with a little content, its folders made first.
void touch(const std::filesystem::path& path, const std::string& content = "x");

// The rows of a list box.
std::vector<std::string> listbox_rows(const std::string& listbox);

// Waits until every kept job and its workers have ended, then every marquee run.
void settle_jobs(const std::vector<std::shared_ptr<jobs::TreeJob>>& kept);

}  // namespace folio::testing
