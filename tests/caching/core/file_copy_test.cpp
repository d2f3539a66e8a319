#include "caching/core/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/config_files.h"

namespace folio::caching {
namespace {

namespace fs = std::filesystem;
using folio::testing::read_bytes;
using folio::testing::write_bytes;

class FileCopyTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& rel) const { return dir_.path() / rel; }
  std::string copy(const std::string& src, const std::string& dest) {
    return copy_regular_file(at(src).string(), at(dest).string(), ways_);
  }
  mode_t mode_of(const std::string& rel) const {
    struct stat st {};
    ::lstat(at(rel).c_str(), &st);
    return st.st_mode;
  }
  folio::testing::TempDir dir_;
  CopyWays ways_;
};

TEST_F(FileCopyTest, FirstCopyKeepsContentAndModeWithoutSetIdBits) {
  write_bytes(at("src.bin"), std::string(200000, 'z'));
  ::chmod(at("src.bin").c_str(), 04750);
  EXPECT_EQ(copy("src.bin", "dest.bin"), "");
  EXPECT_EQ(read_bytes(at("dest.bin")), std::string(200000, 'z'));
  EXPECT_EQ(mode_of("dest.bin") & 07777, 0750u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(FileCopyTest, WithoutTheKernelsCopyWaysReadAndWriteCopyWholeFilesOnEveryThread) {
  ways_.clone = false;
  ways_.copy_range = false;
  // Larger than the copy buffer and not a multiple of it, different per file.
  std::string first(300001, 'a');
  std::string second(200003, 'b');
  for (std::size_t i = 0; i < first.size(); i += 4099) first[i] = static_cast<char>('A' + i % 23);
  for (std::size_t i = 0; i < second.size(); i += 4093) second[i] = static_cast<char>('B' + i % 19);
  write_bytes(at("first.bin"), first);
  write_bytes(at("second.bin"), second);
  std::string other_result;
  std::thread other([&] { other_result = copy("second.bin", "second.copy"); });
  EXPECT_EQ(copy("first.bin", "first.copy"), "");
  other.join();
  EXPECT_EQ(other_result, "");
  EXPECT_EQ(read_bytes(at("first.copy")), first);
  EXPECT_EQ(read_bytes(at("second.copy")), second);
  // Again on the same thread, over the copy made before.
  EXPECT_EQ(copy("second.bin", "first.copy"), "");
  EXPECT_EQ(read_bytes(at("first.copy")), second);
}

TEST_F(FileCopyTest, ADanglingLinkAtTheDestinationIsReplacedNotFollowed) {
  write_bytes(at("src.txt"), "new");
  fs::create_symlink(at("outside.txt"), at("dest.txt"));
  EXPECT_EQ(copy("src.txt", "dest.txt"), "");
  EXPECT_TRUE(S_ISREG(mode_of("dest.txt")));
  EXPECT_EQ(read_bytes(at("dest.txt")), "new");
  EXPECT_FALSE(fs::exists(at("outside.txt")));
}

TEST_F(FileCopyTest, AnExistingCopyIsReplacedAndAFolderTakesTheFileUnderItsName) {
  write_bytes(at("src.txt"), "second");
  write_bytes(at("dest.txt"), "first");
  ::chmod(at("dest.txt").c_str(), 0444);
  EXPECT_EQ(copy("src.txt", "dest.txt"), "");
  EXPECT_EQ(read_bytes(at("dest.txt")), "second");
  fs::create_directory(at("folder"));
  EXPECT_EQ(copy("src.txt", "folder"), "");
  EXPECT_EQ(read_bytes(at("folder/src.txt")), "second");
}

TEST_F(FileCopyTest, FailuresNameTheirCauseAndMakeNothing) {
  write_bytes(at("src.txt"), "x");
  EXPECT_EQ(copy("src.txt", "src.txt"),
            "'" + at("src.txt").string() + "' and '" + at("src.txt").string() + "' are the same file");
  EXPECT_EQ(copy("src.txt", "missing/dest.txt"),
            "[Errno 2] No such file or directory: '" + at("missing/dest.txt").string() + "'");
  EXPECT_EQ(copy("gone.txt", "dest.txt"),
            "[Errno 2] No such file or directory: '" + at("gone.txt").string() + "'");
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  EXPECT_EQ(copy("pipe", "dest.txt"), "不是一般檔案: '" + at("pipe").string() + "'");
  EXPECT_FALSE(fs::exists(at("dest.txt")));
  EXPECT_FALSE(fs::exists(at("missing")));
}

}  // namespace
}  // namespace folio::caching
