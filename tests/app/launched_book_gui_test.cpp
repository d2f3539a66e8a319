// A book started by the program holds none of the program's descriptors: not
// the single-instance lock, not the toolkit's display connection, not a
// socket of the command port's client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/launch.h"
#include "platform/single_instance.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

namespace fs = std::filesystem;
using LaunchedBook = folio::testing::TkTest;

TEST_F(LaunchedBook, HoldsNeitherTheLockNorAnySocket) {
  const folio::testing::TempDir dir("folio-book");
  const fs::path& folder = dir.path();
  auto lock = folio::platform::InstanceLock::acquire(folio::platform::program_file(), folder);
  ASSERT_TRUE(lock);
  folio::testing::LoopbackListener listener([](int fd) { folio::testing::receive_once(fd); });
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);  // not even marked close-on-exec

  const fs::path book = folder / "book.sh";
  std::ofstream(book) << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(book, fs::perms::owner_all);
  const pid_t pid = folio::platform::spawn_detached(book.string());

  int seen = 0;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (ec) continue;
    ++seen;
    EXPECT_NE(target, lock->path());
    EXPECT_NE(target.string().rfind("socket:", 0), 0u) << entry.path() << " -> " << target;
  }
  EXPECT_GT(seen, 0);
  ::kill(pid, SIGKILL);
  ::close(client);
}
