#include "jobs/timing.h"

#include <gtest/gtest.h>

#include "jobs/folder_listing.h"
#include "jobs/thread_names.h"

namespace folio::jobs {
namespace {

TEST(JobTiming, DurationsAreCutNotRounded) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "00小時:00分:00秒"},       {0.4, "00小時:00分:00秒"},   {59.99, "00小時:00分:59秒"},
      {60.0, "00小時:01分:00秒"},      {3725.9, "01小時:02分:05秒"}, {86399.999, "23小時:59分:59秒"},
      {360000.5, "100小時:00分:00秒"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(duration_text(seconds), text) << seconds;
}

TEST(JobTiming, BoxTextsOfBothJobs) {
  EXPECT_EQ(timing_box_text("搜索成功!", "搜索", 3725.9, 17), "搜索成功! \n總共耗時 01小時:02分:05秒\n共搜索 17 個檔案。");
  EXPECT_EQ(timing_box_text("緩存成功!", "緩存", 0.4, 0), "緩存成功! \n總共耗時 00小時:00分:00秒\n共緩存 0 個檔案。");
}

TEST(JobThreads, WorkerDescriptionForm) {
  EXPECT_EQ(worker_description("ChildSearchWorker", 3, 140001), "<ChildSearchWorker(Thread-3, started daemon 140001)>");
  const int a = next_thread_number();
  EXPECT_EQ(next_thread_number(), a + 1);
}

TEST(JobPaths, JoinAddsOneSlash) {
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  EXPECT_EQ(join_path("dest", "."), "dest/.");
}

}  // namespace
}  // namespace folio::jobs
