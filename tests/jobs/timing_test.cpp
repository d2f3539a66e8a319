/*
 * Checks the helpers behind the background jobs: the texts that report a run's duration and file
 * count, the numbering and description of worker threads, path joining, and folder listing. The
 * text and path tests compare fixed inputs with exact strings. The listing tests build real
 * entries in a temporary folder and compare what comes back with the types they created.
 */
#include "jobs/timing.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "jobs/folder_listing.h"
#include "jobs/thread_names.h"
#include "support/temp_dir.h"

namespace folio::jobs {
namespace {

TEST(JobTiming, DurationsAreCutNotRounded) {
  // Hours are not wrapped into days: 360000.5 / 3600 gives 100 hours. 3725.9 is 3600 + 2 * 60 +
  // 5.9, and the .9 is dropped.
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
  // The first number depends on what has already been taken in this process, so only the step to
  // the next one is checked.
  const int a = next_thread_number();
  EXPECT_EQ(next_thread_number(), a + 1);
}

TEST(JobPaths, JoinAddsOneSlash) {
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  EXPECT_EQ(join_path("dest", "."), "dest/.");
}

// Reading a folder for the folder jobs: every entry once with its own type
// and its target's, also for a folder whose entries take several reads.
namespace fs = std::filesystem;

class FolderListingTest : public ::testing::Test {
 protected:
  folio::testing::TempDir dir_{"folioware-listing"};
  // Must stay declared after dir_, since members are initialised in declaration order.
  const fs::path root_ = dir_.path();
};

TEST_F(FolderListingTest, GivesEveryEntryOnceWithItsTypeAndItsTargetsType) {
  // Long names, so that the entries take several reads.
  const std::string padding(120, 'n');
  for (int i = 0; i < 2000; ++i) std::ofstream(root_ / (padding + std::to_string(i) + ".exe")) << "x";
  fs::create_directory(root_ / "sub");
  fs::create_directory_symlink(root_ / "sub", root_ / "link_to_sub");
  fs::create_symlink(root_ / (padding + "0.exe"), root_ / "link_to_file");
  fs::create_symlink(root_ / "nowhere", root_ / "broken");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(list_folder(root_.string(), entries));
  std::map<std::string, std::pair<int, int>> types;
  // emplace reports false for a name already in the map, so an entry listed twice fails here
  // instead of being merged.
  for (const FolderEntry& e : entries) EXPECT_TRUE(types.emplace(e.name, std::pair{e.type, e.target}).second) << e.name;
  // The five are sub, the two working links, the broken link and the fifo.
  EXPECT_EQ(entries.size(), 2000u + 5u);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(types[padding + std::to_string(i) + ".exe"], (std::pair<int, int>{DT_REG, DT_REG})) << i;
  }
  const std::map<std::string, std::pair<int, int>> others = {
      {"sub", {DT_DIR, DT_DIR}},
      {"link_to_sub", {DT_LNK, DT_DIR}},
      {"link_to_file", {DT_LNK, DT_REG}},
      {"broken", {DT_LNK, DT_UNKNOWN}},
      {"fifo", {DT_FIFO, DT_FIFO}},
  };
  for (const auto& [name, type] : others) EXPECT_EQ(types[name], type) << name;
  EXPECT_FALSE(types.contains(".") || types.contains(".."));

  // A link to a folder is followed.
  ASSERT_TRUE(list_folder((root_ / "link_to_sub").string(), entries));
  // entries still held the 2005 from the first call, so this also shows that a listing replaces
  // the old contents.
  EXPECT_TRUE(entries.empty());
}

TEST_F(FolderListingTest, AFolderThatCannotBeOpenedGivesNothing) {
  // Starts non-empty to prove that a failed listing clears the vector.
  std::vector<FolderEntry> entries{FolderEntry{.name = "left over"}};
  EXPECT_FALSE(list_folder((root_ / "missing").string(), entries));
  EXPECT_TRUE(entries.empty());
  std::ofstream(root_ / "file") << "x";
  EXPECT_FALSE(list_folder((root_ / "file").string(), entries));
}

}  // namespace
}  // namespace folio::jobs
