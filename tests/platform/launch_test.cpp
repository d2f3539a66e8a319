/*
 * Runs real shell scripts and desktop handlers to pin down how programs are started and how files,
 * folders and addresses are opened. A fresh desktop and work folder serve each test, and the
 * children report back through files or through the desktop's records. Because a started program
 * runs on by itself, the tests poll with a time limit for its traces before they read them.
 * Failures to start are expected as LaunchError from the call itself, and several tests also check
 * that no zombie child remains.
 */
#include "platform/launch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/desktop.h"

namespace folio::platform {
namespace {

namespace fs = std::filesystem;
using folio::testing::HermeticDesktop;
using folio::testing::wait_for;
using folio::testing::write_file;
using folio::testing::zombie_children;

// Yields an empty string for a file that can't be opened, so a missing file shows up as a failed
// text comparison.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

class LaunchTest : public ::testing::Test {
 protected:
  // Must stay declared before dir, whose initializer asks it for the root; members are initialized
  // in declaration order.
  HermeticDesktop desktop;
  fs::path dir = desktop.root() / "work";
  void SetUp() override { fs::create_directories(dir); }
};

TEST_F(LaunchTest, SpawnedProgramGetsThePathAloneAndInheritsDirectoryAndEnvironment) {
  const fs::path out = dir / "out";
  const fs::path script = dir / "prog.sh";
  // The script writes to a .tmp name and renames it at the end. The rename is atomic within one
  // folder, so once the file exists its text is complete.
  write_file(script,
             "#!/bin/sh\n"
             "{ echo \"$#\"; echo \"$0\"; pwd -P; echo \"$FOLIO_MARK\"; } > \"" + out.string() + ".tmp\"\n"
             "mv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n",
             0755);
  const fs::path cwd = dir / "cwd";
  fs::create_directories(cwd);
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  setenv("FOLIO_MARK", "inherited", 1);
  pid_t pid = spawn_detached("../prog.sh");  // relative to the working directory
  fs::current_path(before);
  EXPECT_GT(pid, 0);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }));
  // Line by line: no arguments, the path exactly as it was passed, the working directory, the
  // variable. The directory is made canonical because pwd -P prints it with symbolic links
  // resolved.
  EXPECT_EQ(read_text(out), "0\n../prog.sh\n" + fs::canonical(cwd).string() + "\ninherited\n");
  // The child has ended; its reaper leaves no zombie behind.
  EXPECT_TRUE(wait_for([] { return zombie_children().empty(); }));
}

TEST_F(LaunchTest, SpawnFailuresCarryTheSystemText) {
  write_file(dir / "plain.exe", "not a program\n", 0644);
  // The execute bit is set, so permission passes and the content alone makes exec fail; the
  // failure must be reported, not answered by running the file through a shell.
  write_file(dir / "noformat.exe", "\x01\x02garbage", 0755);
  const struct {
    fs::path path;
    const char* text;
  } cases[] = {
      {dir / "missing.exe", "No such file or directory"},
      {dir / "plain.exe", "Permission denied"},
      {dir / "noformat.exe", "Exec format error"},
  };
  for (const auto& c : cases) {
    try {
      spawn_detached(c.path.string());
      ADD_FAILURE() << c.path << " started";
    } catch (const LaunchError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with("[Errno ")) << e.what();
    }
  }
  // Checked without waiting: a failed start must have reaped its child before it throws.
  EXPECT_TRUE(zombie_children().empty());
}

TEST_F(LaunchTest, ChildDoesNotInheritTheProgramsDescriptors) {
  const fs::path out = dir / "fds";
  write_file(dir / "fds.sh",
             "#!/bin/sh\nls /proc/self/fd > \"" + out.string() + ".tmp\"; mv \"" + out.string() + ".tmp\" \"" +
                 out.string() + "\"\n",
             0755);
  // A high descriptor without close-on-exec: a low one could be the very
  // number that ls gets for reading the folder in the child.
  const int opened = open((dir / "held").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(opened, 0);
  // F_DUPFD picks the lowest free number from 200 up and leaves close-on-exec off on the copy.
  const int fd = fcntl(opened, F_DUPFD, 200);
  close(opened);
  ASSERT_GE(fd, 200);
  // With the flag set, exec itself would close the descriptor and the test would prove nothing
  // about the launcher.
  ASSERT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  spawn_detached((dir / "fds.sh").string());
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }));
  close(fd);
  std::ifstream in(out);
  std::vector<std::string> listed;
  for (std::string line; std::getline(in, line);) listed.push_back(line);
  // 0-2 and the descriptor ls itself opens to read the folder.
  EXPECT_GE(listed.size(), 3u);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), std::to_string(fd)), 0);
}

TEST_F(LaunchTest, ChildOutputGoesWhereItIsSetNotToTheProgramsOwnStreams) {
  // The debug window's capture hands over the descriptors the program wrote
  // to before; a started program writes there, never into the capture pipe.
  const fs::path log = dir / "child.log";
  const fs::path done = dir / "done";
  write_file(dir / "talk.sh",
             "#!/bin/sh\necho out; echo err >&2; touch \"" + done.string() + "\"\n", 0755);
  // Close-on-exec keeps this number itself out of the child, which can reach the log only as its
  // streams 1 and 2.
  const int target = open(log.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(target, 3);
  set_child_output(target, target);
  spawn_detached((dir / "talk.sh").string());
  // The setting outlives the call, so it is put back before the next assertion can leave the test
  // and before target is closed.
  set_child_output(-1, -1);
  // The script touches this file after both echoes, so the log is complete once it exists.
  ASSERT_TRUE(wait_for([&] { return fs::exists(done); }));
  close(target);
  EXPECT_EQ(read_text(log), "out\nerr\n");
}

TEST_F(LaunchTest, UserExecutableFiles) {
  write_file(dir / "run", "#!/bin/sh\n", 0755);
  write_file(dir / "text", "x", 0644);
  fs::create_directories(dir / "folder");
  fs::create_symlink(dir / "run", dir / "link");
  EXPECT_TRUE(is_user_executable_file((dir / "run").string()));
  EXPECT_TRUE(is_user_executable_file((dir / "link").string()));
  // Run as root, the second operand makes this hold whatever the answer is; only an ordinary
  // user's run tests it.
  EXPECT_FALSE(is_user_executable_file((dir / "text").string()) && getuid() != 0);
  EXPECT_FALSE(is_user_executable_file((dir / "folder").string()));
  EXPECT_FALSE(is_user_executable_file((dir / "missing").string()));
  EXPECT_FALSE(is_user_executable_file(""));
  // The explicit length keeps the NUL inside the string; without it the path would be just "a".
  EXPECT_FALSE(is_user_executable_file(std::string("a\0b", 3)));
}

TEST_F(LaunchTest, NativeProgramsBeginWithAnElfHeaderOrAnInterpreterLine) {
  write_file(dir / "script", "#!/bin/sh\n", 0755);
  // The literal is split because a hex escape takes every hex digit that follows, and the E would
  // be read as part of it.
  write_file(dir / "elf", std::string("\x7f" "ELF", 4), 0755);
  write_file(dir / "short", "#", 0755);
  write_file(dir / "empty", "", 0755);
  // Mode 0777 passes any permission check, so only the first bytes can rule this one out.
  write_file(dir / "document", "%PDF-1.4\n", 0777);
  write_file(dir / "not-executable", "#!/bin/sh\n", 0644);
  EXPECT_TRUE(is_native_program((dir / "script").string()));
  EXPECT_TRUE(is_native_program((dir / "elf").string()));
  EXPECT_FALSE(is_native_program((dir / "short").string()));
  EXPECT_FALSE(is_native_program((dir / "empty").string()));
  EXPECT_FALSE(is_native_program((dir / "document").string()));
  EXPECT_FALSE(is_native_program((dir / "not-executable").string()));
  EXPECT_FALSE(is_native_program((dir / "missing").string()));
  // A program of another system fails with ENOEXEC, which callers look at.
  try {
    spawn_detached((dir / "document").string());
    ADD_FAILURE() << "a document started";
  } catch (const LaunchError& e) {
    EXPECT_EQ(e.error(), ENOEXEC);
  }
}

TEST_F(LaunchTest, FilesAndFoldersOpenWithTheDefaultApplication) {
  write_file(dir / "notes.txt", "hello\n");
  fs::create_directories(dir / "a folder");
  open_path((dir / "notes.txt").string());
  open_path((dir / "a folder").string());
  auto records = desktop.wait_for_records(2);
  ASSERT_EQ(records.size(), 2u);
  std::vector<std::string> uris;
  for (const auto& r : records) {
    ASSERT_EQ(r.size(), 1u);
    uris.push_back(r[0]);
  }
  // The two handlers run independently and may record in either order; sorted, "a folder" comes
  // before "notes.txt".
  std::sort(uris.begin(), uris.end());
  // The handler takes URIs; GIO hands it local files as plain paths.
  EXPECT_EQ(uris[0], (dir / "a folder").string());
  EXPECT_EQ(uris[1], (dir / "notes.txt").string());
  EXPECT_TRUE(wait_for([] { return zombie_children().empty(); }));
}

TEST_F(LaunchTest, AddressesReachTheDefaultBrowserUnchanged) {
  open_address("https://example.org/a?b=c&d=e");
  auto records = desktop.wait_for_records(1);
  ASSERT_EQ(records.size(), 1u);
  // One single argument: neither the & nor the ? may split, escape or shorten the address.
  EXPECT_EQ(records[0], std::vector<std::string>{"https://example.org/a?b=c&d=e"});
}

TEST_F(LaunchTest, OpeningFailsAtOnceWhenNothingHandlesThePath) {
  // The length is given because the first byte is NUL and would otherwise end the string at once,
  // leaving an empty file.
  write_file(dir / "blob.bin", std::string("\x00\x01\x02\x03\xff\xfe", 6));
  const fs::path cases[] = {dir / "blob.bin", dir / "missing.exe"};
  for (const auto& path : cases) {
    try {
      open_path(path.string());
      ADD_FAILURE() << path << " opened";
    } catch (const LaunchError& e) {
      EXPECT_STRNE(e.what(), "") << path;
    }
  }
  EXPECT_THROW(open_address("nosuchscheme:whatever"), LaunchError);
  EXPECT_TRUE(desktop.records().empty());
}

}  // namespace
}  // namespace folio::platform
