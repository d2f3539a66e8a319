#include "support/job_windows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "job_window/marquee_seam.h"
#include "tk/host.h"

namespace folio::testing {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    tk::process_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

void touch(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> listbox_rows(const std::string& listbox) {
  std::vector<std::string> rows;
  for (const tk::Obj& row : tk::call({listbox, "get", 0, "end"}).to_list()) rows.push_back(row.str());
  return rows;
}

void settle_jobs(const std::vector<std::shared_ptr<jobs::TreeJob>>& kept) {
  for (const auto& job : kept) EXPECT_TRUE(job->wait_settled(std::chrono::seconds(20)));
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(std::chrono::seconds(5)));
}

}  // namespace folio::testing
