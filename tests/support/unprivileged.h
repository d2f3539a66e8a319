// Parts of a test run without root's rights, for the rules that root passes
// (a file without write permission is writable for root). Run as root, such
// a part runs as the user nobody; run as any other user, it runs as that
// user, who has no rights to pass over anyway.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

namespace folio::testing {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// Whether this process runs as root, and so may act as other users.
inline bool runs_as_root() { return ::geteuid() == 0; }

// Gives `path` to nobody when this process runs as root, so that a part run
// unprivileged owns it; leaves it alone otherwise (the user owns it then).
inline void give_to_unprivileged_user(const std::filesystem::path& path) {
  if (runs_as_root()) {
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNogroup), 0) << path;
  }
}

// Runs `body` unprivileged: as root, in a forked child that has become nobody
// for good (its failed expectations are printed by the child and fail the
// test through its exit status); as any other user, here.
inline void run_unprivileged(const std::function<void()>& body) {
  if (!runs_as_root()) {
    body();
    return;
  }
  // The child's own failures, not those the test had before.
  const auto failed_parts = [] {
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result.total_part_count(); ++i) failed += result.GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
  };
  const int failed_before = failed_parts();
  std::cout.flush();
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(3);
    }
    body();
    std::cout.flush();
    std::fflush(stdout);
    ::_exit(failed_parts() > failed_before ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the part run as the user nobody failed or could not start (wait status " << status << ")";
}

// While it lives, the whole process acts as nobody when it runs as root: the
// effective user and group ids change (for every thread) and come back at
// its end, so a test that holds a toolkit or other threads can run one step
// without root's rights. Files that the step reaches must be open to nobody.
class Unprivileged {
 public:
  Unprivileged() : was_root_(runs_as_root()) {
    if (!was_root_) return;
    const bool dropped = ::setresgid(-1, kNogroup, -1) == 0 && ::setresuid(-1, kNobody, -1) == 0;
    EXPECT_TRUE(dropped) << "could not act as the user nobody";
  }
  ~Unprivileged() {
    if (!was_root_) return;
    EXPECT_EQ(::setresuid(-1, 0, -1), 0);
    EXPECT_EQ(::setresgid(-1, 0, -1), 0);
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  bool was_root_;
};

}  // namespace folio::testing
