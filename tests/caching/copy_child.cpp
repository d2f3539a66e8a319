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
// --open-files N  the process may open N files at most (its soft limit).
//
// A run that ends prints each failure's line after "failure ", then
// "done N" with the number of failures.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--named") == 0) {
      named = true;
    } else if ((std::strcmp(argv[i], "--hold") == 0 || std::strcmp(argv[i], "--hold-renamed") == 0) && i + 1 < argc) {
      renamed_only = std::strcmp(argv[i], "--hold-renamed") == 0;
      hold = std::stol(argv[++i]);
    } else if (std::strcmp(argv[i], "--open-files") == 0 && i + 1 < argc) {
      struct rlimit limit;
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = std::stoul(argv[++i]);
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    }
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
