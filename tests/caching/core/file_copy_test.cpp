/*
 * Runs copy_regular_file on real files in a temporary folder and checks what ends up on disk:
 * content, mode, holes, stray files and the error text. The parameterized tests share a fixture
 * whose CopyWays object picks the ways a copy may use, so a test sets its fields before calling
 * copy(). An empty string from copy() means success. The last test does without the fixture and
 * covers the names of temporaries and their removal.
 */
#include "caching/core/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "support/config_files.h"

namespace folio::caching {
namespace {

namespace fs = std::filesystem;
using folio::testing::read_bytes;
using folio::testing::write_bytes;

// Every case runs with unnamed files linked into place and with named
// temporaries, as on a file system without unnamed files.
class FileCopyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ways_.unnamed = GetParam(); }
  fs::path at(const std::string& rel) const { return dir_.path() / rel; }
  std::string copy(const std::string& src, const std::string& dest) {
    return copy_regular_file(at(src).string(), at(dest).string(), ways_);
  }
  // Uses lstat, so a symbolic link left at the name shows up as a link and not as the file it
  // points to.
  mode_t mode_of(const std::string& rel) const {
    struct stat st {};
    ::lstat(at(rel).c_str(), &st);
    return st.st_mode;
  }
  folio::testing::TempDir dir_;
  CopyWays ways_;
};

TEST_P(FileCopyTest, FirstCopyKeepsContentAndModeWithoutSetIdBits) {
  write_bytes(at("src.bin"), std::string(200000, 'z'));
  ::chmod(at("src.bin").c_str(), 04750);
  EXPECT_EQ(copy("src.bin", "dest.bin"), "");
  EXPECT_EQ(read_bytes(at("dest.bin")), std::string(200000, 'z'));
  // The mask keeps the set-id bits, so 04750 turning into 0750 proves that 04000 was dropped.
  EXPECT_EQ(mode_of("dest.bin") & 07777, 0750u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_P(FileCopyTest, WithoutTheKernelsCopyWaysReadAndWriteCopyWholeFilesOnEveryThread) {
  ways_.clone = false;
  ways_.copy_range = false;
  // Larger than the copy buffer and not a multiple of it, different per file.
  std::string first(300001, 'a');
  std::string second(200003, 'b');
  // The marks make a lost, repeated or swapped block visible, which a run of equal letters would
  // hide. Here index 0 gets 'A' and index 4099 gets 'F', as 4099 % 23 is 5.
  for (std::size_t i = 0; i < first.size(); i += 4099) first[i] = static_cast<char>('A' + i % 23);
  for (std::size_t i = 0; i < second.size(); i += 4093) second[i] = static_cast<char>('B' + i % 19);
  write_bytes(at("first.bin"), first);
  write_bytes(at("second.bin"), second);
  std::string other_result;
  std::thread other([&] { other_result = copy("second.bin", "second.copy"); });
  EXPECT_EQ(copy("first.bin", "first.copy"), "");
  // The join must come before other_result is read, as the other thread writes it.
  other.join();
  EXPECT_EQ(other_result, "");
  EXPECT_EQ(read_bytes(at("first.copy")), first);
  EXPECT_EQ(read_bytes(at("second.copy")), second);
  // Again on the same thread, over the copy made before.
  EXPECT_EQ(copy("second.bin", "first.copy"), "");
  // The new content is about 100000 bytes shorter than the old, so a leftover tail of the first
  // copy would fail here.
  EXPECT_EQ(read_bytes(at("first.copy")), second);
}

TEST_P(FileCopyTest, ADanglingLinkAtTheDestinationIsReplacedNotFollowed) {
  write_bytes(at("src.txt"), "new");
  fs::create_symlink(at("outside.txt"), at("dest.txt"));
  EXPECT_EQ(copy("src.txt", "dest.txt"), "");
  EXPECT_TRUE(S_ISREG(mode_of("dest.txt")));
  EXPECT_EQ(read_bytes(at("dest.txt")), "new");
  // Writing through the link would have created this file.
  EXPECT_FALSE(fs::exists(at("outside.txt")));
}

TEST_P(FileCopyTest, AnExistingCopyIsReplacedAndAFolderTakesTheFileUnderItsName) {
  write_bytes(at("src.txt"), "second");
  write_bytes(at("dest.txt"), "first");
  ::chmod(at("dest.txt").c_str(), 0444);
  // The old copy is read-only (0444), which would stop an ordinary user from opening it for
  // writing, yet the copy must succeed.
  EXPECT_EQ(copy("src.txt", "dest.txt"), "");
  EXPECT_EQ(read_bytes(at("dest.txt")), "second");
  fs::create_directory(at("folder"));
  EXPECT_EQ(copy("src.txt", "folder"), "");
  EXPECT_EQ(read_bytes(at("folder/src.txt")), "second");
}

TEST_P(FileCopyTest, FailuresNameTheirCauseAndMakeNothing) {
  write_bytes(at("src.txt"), "x");
  EXPECT_EQ(copy("src.txt", "src.txt"),
            "'" + at("src.txt").string() + "' and '" + at("src.txt").string() + "' are the same file");
  // The path in the message tells the two cases apart: the destination when its folder is missing,
  // the source when that is gone.
  EXPECT_EQ(copy("src.txt", "missing/dest.txt"),
            "[Errno 2] No such file or directory: '" + at("missing/dest.txt").string() + "'");
  EXPECT_EQ(copy("gone.txt", "dest.txt"),
            "[Errno 2] No such file or directory: '" + at("gone.txt").string() + "'");
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a copy that
  // did so would hang instead of failing.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  EXPECT_EQ(copy("pipe", "dest.txt"), "不是一般檔案: '" + at("pipe").string() + "'");
  EXPECT_FALSE(fs::exists(at("dest.txt")));
  EXPECT_FALSE(fs::exists(at("missing")));
}

TEST_P(FileCopyTest, ALongNameIsReplacedToo) {
  // Linux file systems commonly allow 255 bytes a name. The full name inside the
  // ".NAME.fwcopy-PID-N" pattern would need at least 258, so a temporary cannot simply wrap it.
  const std::string name = std::string(120, 'n') + "長名" + std::string(120, 'm');  // 246 bytes
  write_bytes(at("src.txt"), "new");
  write_bytes(at(name), "old");
  EXPECT_EQ(copy("src.txt", name), "");
  EXPECT_EQ(read_bytes(at(name)), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_P(FileCopyTest, AFileTakesItsNameOnlyWhole) {
  const std::string content(300000, 'w');
  write_bytes(at("src.bin"), content);
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first copy" : "replacement");
    // Shows that the hook ran; otherwise its checks could be skipped and the test would still
    // pass.
    bool held = false;
    // Called while the destination must still be absent or hold the old content. An empty temp
    // means there is no path to read the new content from. The lambda refers to this round's
    // locals, so each round sets its own.
    ways_.before_placing = [&](const std::string& dest, const std::string& temp) {
      held = true;
      EXPECT_EQ(dest, at("dest.bin").string());
      if (!temp.empty()) {
        EXPECT_EQ(read_bytes(temp), content);
      }
      if (first) {
        EXPECT_FALSE(fs::exists(at("dest.bin")));
      } else {
        EXPECT_EQ(read_bytes(at("dest.bin")), "old");
      }
    };
    if (!first) write_bytes(at("dest.bin"), "old");
    EXPECT_EQ(copy("src.bin", "dest.bin"), "");
    EXPECT_TRUE(held);
    EXPECT_EQ(read_bytes(at("dest.bin")), content);
    fs::remove(at("dest.bin"));
  }
}

TEST_P(FileCopyTest, ASparseFileIsCopiedWithItsHoles) {
  // 64 MiB of which a few KiB are written: at the start, in the middle and
  // just before a hole at the end.
  constexpr off_t kSize = 64 << 20;
  // About 8 KB at 0, 20 MiB and 56 MiB; the gaps between them are never written.
  const std::vector<std::pair<off_t, std::string>> pieces = {
      {0, std::string(3000, 'a')}, {20 << 20, std::string(5000, 'b')}, {kSize - (8 << 20), std::string(100, 'c')}};
  {
    const int fd = ::open(at("sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    ASSERT_GE(fd, 0);
    for (const auto& [offset, bytes] : pieces)
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    // Extends the file from just past 56 MiB to 64 MiB without writing, which makes the hole at
    // the end.
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
  }
  // Storage really taken, not the length: st_blocks counts units of 512 bytes.
  const auto used = [&](const std::string& rel) {
    struct stat st {};
    ::stat(at(rel).c_str(), &st);
    return static_cast<off_t>(st.st_blocks) * 512;
  };
  if (used("sparse.bin") > (4 << 20)) GTEST_SKIP() << "the test's file system keeps no holes";
  const struct {
    const char* name;
    bool kernel;  // the kernel's ways (a clone, copy_file_range), else reading and writing
  } cases[] = {{"the kernel's ways", true}, {"reading and writing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ways_.clone = c.kernel;
    ways_.copy_range = c.kernel;
    EXPECT_EQ(copy("sparse.bin", "copy.bin"), "");
    struct stat st {};
    ASSERT_EQ(::stat(at("copy.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Allows 1 MiB of slack for differences in allocation, far below the 64 MiB a filled copy
    // would take.
    EXPECT_LE(used("copy.bin"), used("sparse.bin") + (1 << 20)) << "the holes were filled";
    // Holes read back as zeros, so this also catches data placed at the wrong offset.
    EXPECT_EQ(read_bytes(at("copy.bin")), read_bytes(at("sparse.bin")));
    fs::remove(at("copy.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, FileCopyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Unnamed" : "Named"; });

TEST(CopyTemporaries, NamesAreTheirOwnAndAFileWithoutTheCopysMarkIsNeverRemoved) {
  const struct {
    const char* name;
    // The process id in the name, or 0 if the name does not fit the pattern. The last mark counts,
    // so ".a.fwcopy-x.fwcopy-7-1" gives 7, and some text must stand before the mark.
    long owner;
  } names[] = {{".a.txt.fwcopy-123-4", 123}, {".a.fwcopy-x.fwcopy-7-1", 7}, {"a.txt.fwcopy-123-4", 0},
               {".a.txt.fwcopy-123-", 0},    {".a.txt.fwcopy--4", 0},        {".a.txt.fwcopy-12x-4", 0},
               {".fwcopy-5-6", 0},           {".a.txt.fwcopy-123-4.bak", 0}, {".a.txt", 0}};
  for (const auto& n : names) EXPECT_EQ(temporary_owner(n.name), n.owner) << n.name;

  folio::testing::TempDir dir;
  const pid_t ended = ::fork();
  // Leaves at once, without running the exit handlers or flushing the buffers inherited from the
  // test process.
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  // Until it is waited for, an ended child keeps its process id and still looks present to
  // kill(pid, 0).
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string dead = ".f.fwcopy-" + std::to_string(ended) + "-1";
  const std::string mine = ".f.fwcopy-" + std::to_string(::getpid()) + "-1";
  const std::string init = ".f.fwcopy-1-1";  // a process that runs, whoever owns it
  const std::string dead_folder = ".d.fwcopy-" + std::to_string(ended) + "-2";
  for (const auto& name : {dead, mine, init, std::string("f")}) write_bytes(dir.path() / name, "x");
  fs::create_directory(dir.path() / dead_folder);
  // The names with the ended process's id are the telling ones: their owner is gone, so only a
  // check beyond the name and the owner keeps them.
  remove_dead_temporaries(dir.path().string());
  // Named by hand, not made by a copy: each stays (the copy's own
  // temporaries are removed in the copy job's tests).
  for (const auto& name : {dead, mine, init, dead_folder, std::string("f")})
    EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
}

}  // namespace
}  // namespace folio::caching
