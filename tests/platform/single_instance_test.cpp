/*
 * Checks the two halves of keeping one running copy: a lock file keyed to the program's path, and
 * a short request over loopback TCP that returns one reply. The lock tests take the lock in a
 * temporary folder, then try again while it is held, after its release and after its holder was
 * killed. An empty result means the lock is taken, while a folder that is not private makes the
 * call throw. The probe tests let a listener play the running copy.
 */
#include "platform/single_instance.h"

#include "support/loopback_listener.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using folio::platform::InstanceLock;
using folio::platform::send_probe;
using folio::testing::closed_loopback_port;
using folio::testing::receive_once;
using Listener = folio::testing::LoopbackListener;

namespace {

class LockFolder : public ::testing::Test {
 protected:
  folio::testing::TempDir dir_{"folio-lock"};
  const fs::path folder_ = dir_.path();
};

}  // namespace

TEST(ProgramFile, IsTheRunningExecutable) {
  const fs::path exe = folio::platform::program_file();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
}

TEST_F(LockFolder, OneHolderPerProgramPath) {
  auto first = InstanceLock::acquire("/opt/a/folioware", folder_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path().parent_path(), folder_);
  EXPECT_EQ(first->path().filename().string().rfind("folioware-", 0), 0u);
  EXPECT_EQ(first->path().extension(), ".lock");
  // Launched programs never inherit the lock.
  EXPECT_NE(::fcntl(first->fd(), F_GETFD) & FD_CLOEXEC, 0);

  // This try comes from the same process, so the lock must conflict even there; POSIX record
  // locks, which belong to the process, would let it through.
  EXPECT_FALSE(InstanceLock::acquire("/opt/a/folioware", folder_));
  // A copy of the program in another folder has a lock of its own.
  EXPECT_TRUE(InstanceLock::acquire("/opt/b/folioware", folder_));

  first.reset();
  EXPECT_TRUE(InstanceLock::acquire("/opt/a/folioware", folder_));
}

TEST_F(LockFolder, AKilledHolderLeavesTheLockFree) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = InstanceLock::acquire("/opt/a/folioware", folder_);
    const char c = lock ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has tried the lock, so the parent's own try below cannot come first;
  // 'n' would mean that the child did not get it.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_FALSE(InstanceLock::acquire("/opt/a/folioware", folder_));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // SIGKILL runs no destructors, so the lock has to go with the process. waitpid has returned by
  // now, which means the child is gone and this try does not race with its exit.
  EXPECT_TRUE(InstanceLock::acquire("/opt/a/folioware", folder_));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(LockFolder, TheFolderMustBePrivate) {
  const fs::path made = folder_ / "new";
  EXPECT_TRUE(InstanceLock::acquire("/opt/a/folioware", made));
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);

  const fs::path open = folder_ / "open";
  fs::create_directory(open);
  // The mode becomes 0741: one bit for the group and one for others are enough to have the folder
  // refused.
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
  EXPECT_THROW(InstanceLock::acquire("/opt/a/folioware", open), std::system_error);

  const fs::path link = folder_ / "link";
  // The target was accepted as a folder above, so the refusal here comes from the link itself.
  fs::create_directory_symlink(made, link);
  EXPECT_THROW(InstanceLock::acquire("/opt/a/folioware", link), std::system_error);
}

TEST_F(LockFolder, FilesBesideTheLockAreNamedAsItIs) {
  auto lock = InstanceLock::acquire("/opt/a/folioware", folder_);
  ASSERT_TRUE(lock);
  const fs::path fired = lock->file_beside(".fired");
  EXPECT_EQ(fired.parent_path(), folder_);
  EXPECT_EQ(fired.stem(), lock->path().stem());
  EXPECT_EQ(fired.extension(), ".fired");
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv and unsetenv may invalidate what
  // getenv returned. A null value unsets the variable, and an empty old_ later tells the
  // destructor to do the same.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Started as root through pkexec, the program looks where the user who
// started it kept the files of their instance: that user's private folders
// alone, never one another account could have made or pointed elsewhere.
TEST_F(LockFolder, TheFoldersOfTheUserWhoStartedTheProgramAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root, with folders of another user";
  const fs::path run_user = folder_ / "run-user";
  const fs::path tmp = folder_ / "tmp";
  fs::create_directories(run_user);
  fs::create_directories(tmp);
  // The mode is set by chmod because the umask limits what a new folder gets. A failed assertion
  // leaves only the lambda, not the test.
  auto make = [](const fs::path& folder, uid_t owner, mode_t mode) {
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
  };
  make(run_user / "65534", 65534, 0700);
  make(tmp / "folioware-65534", 65534, 0700);
  {
    ScopedEnv invoker("PKEXEC_UID", "65534");
    EXPECT_EQ(InstanceLock::folders_of_invoking_user(run_user, tmp),
              (std::vector<fs::path>{run_user / "65534", tmp / "folioware-65534"}));
  }
  // None of these names a user to look for: unset, root itself, empty, trailing text, and -1,
  // which would wrap to the largest uid_t. The cast gives the list one element type.
  for (const char* none : {static_cast<const char*>(nullptr), "0", "", "65534x", "-1"}) {
    SCOPED_TRACE(none ? none : "(unset)");
    ScopedEnv invoker("PKEXEC_UID", none);
    EXPECT_TRUE(InstanceLock::folders_of_invoking_user(run_user, tmp).empty());
  }
  // Open to others, of another owner, or a link: not that user's own.
  fs::remove(run_user / "65534");
  make(run_user / "65534", 65534, 0755);
  fs::remove(tmp / "folioware-65534");
  fs::create_directory_symlink(run_user / "65534", tmp / "folioware-65534");
  // Private by its mode but owned by root, so for user 65533 the owner alone rules it out.
  make(run_user / "65533", 0, 0700);
  ScopedEnv invoker("PKEXEC_UID", "65534");
  EXPECT_TRUE(InstanceLock::folders_of_invoking_user(run_user, tmp).empty());
  ScopedEnv other("PKEXEC_UID", "65533");
  EXPECT_TRUE(InstanceLock::folders_of_invoking_user(run_user, tmp).empty());
}

TEST(Probe, SendsShowWindowAndReturnsOneReply) {
  std::string received;
  {
    Listener listener([&](int fd) {
      received = receive_once(fd);
      ::send(fd, "Show window success!", 20, 0);
    });
    const auto result = send_probe("show_window", "127.0.0.1", listener.port());
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.reply, "Show window success!");
  }
  EXPECT_EQ(received, "show_window");
}

TEST(Probe, ReadsOnceAtMost1024Bytes) {
  Listener listener([](int fd) {
    receive_once(fd);
    const std::string big(3000, 'x');
    ::send(fd, big.data(), big.size(), 0);
  });
  const auto result = send_probe("show_window", "127.0.0.1", listener.port());
  ASSERT_TRUE(result.ok);
  // One read may return less than was sent, so the test fixes only the bounds: 1 to 1024 of the
  // 3000 bytes.
  EXPECT_LE(result.reply.size(), 1024u);
  EXPECT_FALSE(result.reply.empty());
}

TEST(Probe, APeerThatClosesGivesAnEmptyReply) {
  // The handler takes the request before it returns: closing a socket with unread data would make
  // Linux reset the connection instead of ending it normally.
  Listener listener([](int fd) { receive_once(fd); });
  const auto result = send_probe("show_window", "127.0.0.1", listener.port());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.reply, "");
}

TEST(Probe, SocketFailuresCarryTheSystemText) {
  const auto refused = send_probe("show_window", "127.0.0.1", closed_loopback_port());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "[Errno 111] Connection refused");

  // A peer that accepts and never answers cannot hold the second start. The
  // peer keeps the connection until the probe has returned: only the probe's
  // time-out can end it (the peer's close would give an empty reply).
  std::promise<void> probed;
  std::shared_future<void> done = probed.get_future().share();
  Listener silent([done](int fd) {
    receive_once(fd);
    done.wait();
  });
  // Destroyed before silent, as the later local, so the handler is released before the listener
  // goes, even if the probe throws.
  struct Release {
    std::promise<void>& probed;
    ~Release() { probed.set_value(); }
  } release{probed};
  const auto timed_out = send_probe("show_window", "127.0.0.1", silent.port(), std::chrono::milliseconds(200));
  EXPECT_FALSE(timed_out.ok);
  EXPECT_EQ(timed_out.error, "[Errno 110] Connection timed out");
}
