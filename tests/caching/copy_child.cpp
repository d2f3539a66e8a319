// A copy job in a process of its own, for the tests that kill a copy:
//
//   copy_child SRC DEST [--named] [--hold N | --hold-renamed N] [--open-files N]
//
// --named          copies through named temporaries, as on a file system
//                  without unnamed files;
// --hold N         the Nth time a whole copy is about to take its final name,
//                  the copy prints "hold DEST" and waits there to be killed;
// --hold-renamed N the same, counting only copies that have a temporary name
//                  then (replacements, and every copy with --named).
//
// --open-files N  the copy may open N files more than the process has open
//                  when it starts (the soft limit is set so). A copy of SRC
//                  into a scratch folder runs first, without the limit: the
//                  sanitizers make their one-time lookups of each type there,
//                  and one such lookup that has no file left to open reports
//                  an error the program did not make.
//
// A run that ends prints each failure's line after "failure ", then
// "done N" with the number of failures.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "caching/core/copy_job.h"
#include "support/job_view_recorder.h"

int main(int argc, char** argv) {
  using namespace folio;
  if (argc < 3) {
    std::fprintf(stderr, "usage: copy_child SRC DEST [--named] [--hold N]\n");
    return 2;
  }
  caching::CopyRequest request;
  request.src_dir = argv[1];
  request.dest_dir = argv[2];
  bool named = false;
  long hold = 0;
  bool renamed_only = false;
  long open_files = 0;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--named") == 0) {
      named = true;
    } else if ((std::strcmp(argv[i], "--hold") == 0 || std::strcmp(argv[i], "--hold-renamed") == 0) && i + 1 < argc) {
      renamed_only = std::strcmp(argv[i], "--hold-renamed") == 0;
      hold = std::stol(argv[++i]);
    } else if (std::strcmp(argv[i], "--open-files") == 0 && i + 1 < argc) {
      open_files = std::stol(argv[++i]);
    }
  }
  if (open_files > 0) {
    char scratch[] = "/tmp/copy_child.XXXXXX";
    if (!::mkdtemp(scratch)) return 2;
    caching::CopyRequest first = request;
    first.dest_dir = scratch;
    auto warm = std::make_shared<caching::FCopy>(first, std::make_shared<testing::JobViewRecorder>());
    warm->start();
    if (!warm->wait_settled(std::chrono::minutes(10))) return 3;
    std::filesystem::remove_all(scratch);
    long open_now = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++open_now;
    struct rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(open_now - 1 + open_files);  // less the iterator's own
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
  }
  auto job = std::make_shared<caching::FCopy>(request, std::make_shared<testing::JobViewRecorder>());
  if (named) job->copy_ways().unnamed = false;
  std::atomic<long> placed{0};
  job->copy_ways().before_placing = [&](const std::string& dest, const std::string& temp) {
    if (renamed_only && temp.empty()) return;
    if (++placed != hold) return;
    std::printf("hold %s\n", dest.c_str());
    std::fflush(stdout);
    for (;;) ::pause();
  };
  job->start();
  if (!job->wait_settled(std::chrono::minutes(10))) return 3;
  for (const std::string& line : job->error_logs()) std::printf("failure %s", line.c_str());
  std::printf("done %zu\n", job->error_logs().size());
  std::fflush(stdout);
  return 0;
}
