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
#include "support/waits.h"

namespace folio::testing {

// Serves the event loop until `done` holds or `timeout` has passed; the
// result of `done` at the end.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = wait_limit());
// Serves the event loop for `time`.
void pump_for(std::chrono::milliseconds time);
// Once a job window's job has ended: serves the event loop until the steps the
// job left have run and the window is idle again, its title marquee running
// alone (the run stopped for the job has ended, with its line). False when
// that did not come within wait_limit().
bool pump_until_idle();

// The texts that `label` is given from now on, in the order given: its widget
// command is wrapped so that every "configure -text" is recorded as the label
// takes it, however quickly the texts follow each other (a marquee's steps
// while the test was not looking, say).
class LabelTexts {
 public:
  explicit LabelTexts(const std::string& label);
  std::vector<std::string> texts() const { return *texts_; }
  // The same, a text given again right after itself left out: the texts one
  // after another as the label shows them.
  std::vector<std::string> changes() const;

 private:
  std::shared_ptr<std::vector<std::string>> texts_ = std::make_shared<std::vector<std::string>>();
};

// A file with a little content, its folders made first.
void touch(const std::filesystem::path& path, const std::string& content = "x");

// The rows of a list box.
std::vector<std::string> listbox_rows(const std::string& listbox);

// Waits until every kept job and its workers have ended, then every marquee run.
void settle_jobs(const std::vector<std::shared_ptr<jobs::TreeJob>>& kept);

}  // namespace folio::testing
