// The copy job core on a tree, for bench/copy.sh.
//
//   copy_bench make small|large|mix|small20k|large20 DIR SEED
//   copy_bench run SRC DEST THREADS   (THREADS 0: the default)
//
// `run` prints the seconds from the job's start to its end on standard
// error, and the number of failed copies.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "job_bench_common.h"
#include "caching/core/copy_job.h"

using namespace folio;

namespace {

// The generator parameter goes unused because the number i alone makes the name unique; it is
// there to match the callback form that fill_top_folder takes.
std::string small_name(long i, std::mt19937&) { return "f" + std::to_string(i) + ".dat"; }
// Gives 0 to 4095 bytes, so a tree can hold empty files.
std::size_t small_size(std::mt19937& rng) { return rng() % 4096; }

// Writes folders * per_folder files of 16 MiB each (16 << 20 = 16,777,216 bytes).
void large_files(const std::string& dir, int folders, int per_folder, std::mt19937& rng) {
  for (int t = 0; t < folders; ++t) {
    const std::string top = dir + "/big" + std::to_string(t);
    bench::make_dir(top);
    for (int i = 0; i < per_folder; ++i) bench::write_file(top + "/b" + std::to_string(i) + ".bin", 16 << 20, rng);
  }
}

// One generator runs through the whole tree, so changing the order or number of draws changes what
// a given seed produces. An unknown kind returns 2, but only after dir has been made.
int make(const std::string& kind, const std::string& dir, unsigned seed) {
  std::mt19937 rng(seed);
  bench::make_dir(dir);
  if (kind == "small") {
    // 200000 / 64 is exactly 3125 files per top folder.
    for (int t = 0; t < 64; ++t) bench::fill_top_folder(dir + "/top" + std::to_string(t), 200000 / 64, 60, rng, small_name, small_size);
  } else if (kind == "large") {
    // 8 * 8 files of 16 MiB make 1 GiB.
    large_files(dir, 8, 8, rng);
  } else if (kind == "small20k") {
    for (int t = 0; t < 16; ++t) bench::fill_top_folder(dir + "/top" + std::to_string(t), 20000 / 16, 60, rng, small_name, small_size);
  } else if (kind == "large20") {
    // 4 * 5 files of 100 MiB make 2000 MiB.
    for (int t = 0; t < 4; ++t) {
      const std::string top = dir + "/big" + std::to_string(t);
      bench::make_dir(top);
      for (int i = 0; i < 5; ++i) bench::write_file(top + "/b" + std::to_string(i) + ".bin", 100 << 20, rng);
    }
  } else if (kind == "mix") {
    // The division drops the remainder: 1562 files in each of 64 folders make 99,968, not 100,000.
    // The large files add 512 MiB beside them, under big names that do not clash with top.
    for (int t = 0; t < 64; ++t) bench::fill_top_folder(dir + "/top" + std::to_string(t), 100000 / 64, 60, rng, small_name, small_size);
    large_files(dir, 4, 8, rng);
  } else {
    std::cerr << "unknown tree " << kind << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Both forms have five arguments, so the mode word decides between them.
  if (argc == 5 && std::string(argv[1]) == "make") return make(argv[2], argv[3], std::stoul(argv[4]));
  if (argc != 5 || std::string(argv[1]) != "run") {
    std::cerr << "usage: copy_bench make KIND DIR SEED | run SRC DEST THREADS\n";
    return 2;
  }
  caching::CopyRequest r;
  r.src_dir = argv[2];
  r.dest_dir = argv[3];
  jobs::TreeJob::Settings s;
  s.threads = static_cast<unsigned>(std::stoul(argv[4]));
  // The clock starts before the job is built, so its construction counts too.
  const auto start = std::chrono::steady_clock::now();
  auto job = std::make_shared<caching::FCopy>(r, std::make_shared<bench::NullView>(), s);
  job->start();
  job->wait_ended(std::chrono::hours(1));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%.4f %zu\n", seconds, job->error_logs().size());
  return 0;
}
