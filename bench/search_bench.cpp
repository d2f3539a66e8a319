// The search job core on a tree, for bench/search.sh.
//
//   search_bench make balanced|skewed|wide|wide25 DIR SEED
//   search_bench run ROOT FILTER THREADS OUT   (THREADS 0: the default)
//
// `run` prints the seconds from the job's start to its finished found list
// (executable rule on, the other options off, one filter name) and writes
// the found list to OUT, one path a line.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "job_bench_common.h"
#include "search/core/search_job.h"

using namespace folio;

namespace {

std::string file_name(long i, std::mt19937& rng) {
  const std::string n = std::to_string(i);
  switch (rng() % 100) {
    case 0: return "setup_" + n + ".exe";   // match
    case 1: return "Setup_" + n + ".exe";   // other case
    case 2: return "setup_" + n + ".dll";   // other extension
    case 3: return "setup_" + n + ".EXE";   // upper-case .EXE
    case 4: return "mysetup_" + n + ".exe";
    default: return "file_" + n + (rng() % 2 ? ".dat" : ".txt");
  }
}

int make(const std::string& kind, const std::string& dir, unsigned seed) {
  std::mt19937 rng(seed);
  bench::make_dir(dir);
  const auto size = [](std::mt19937&) -> std::size_t { return 0; };
  const long total = 200000;
  if (kind == "balanced") {
    for (int t = 0; t < 64; ++t) bench::fill_top_folder(dir + "/top" + std::to_string(t), total / 64, 60, rng, file_name, size);
  } else if (kind == "skewed") {
    bench::fill_top_folder(dir + "/big", total * 9 / 10, 60, rng, file_name, size);
    for (int t = 0; t < 63; ++t)
      bench::fill_top_folder(dir + "/top" + std::to_string(t), total / 10 / 63, 60, rng, file_name, size);
  } else if (kind == "wide" || kind == "wide25") {
    // One folder per top folder: 40 files each, or 25 (more folders per file).
    const long per_folder = kind == "wide" ? 40 : 25;
    for (long t = 0; t < total / per_folder; ++t) {
      const std::string top = dir + "/top" + std::to_string(t);
      bench::make_dir(top);
      for (long i = 0; i < per_folder; ++i) bench::write_file(top + "/" + file_name(t * 100 + i, rng), 0, rng);
    }
  } else {
    std::cerr << "unknown tree " << kind << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "make") return make(argv[2], argv[3], std::stoul(argv[4]));
  if (argc != 6 || std::string(argv[1]) != "run") {
    std::cerr << "usage: search_bench make KIND DIR SEED | run ROOT FILTER THREADS OUT\n";
    return 2;
  }
  search::SearchRequest r;
  r.target_search_path = argv[2];
  r.filter_list = {argv[3]};
  jobs::TreeJob::Settings s;
  s.threads = static_cast<unsigned>(std::stoul(argv[4]));
  // The job's log lines go to standard output; the figure goes to standard
  // error so the script can keep them apart.
  const auto start = std::chrono::steady_clock::now();
  auto job = std::make_shared<search::FSearch>(r, std::make_shared<bench::NullView>(), s);
  job->start();
  job->wait_ended(std::chrono::hours(1));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ofstream out(argv[5]);
  for (const auto& p : job->found_book_list()) out << p << '\n';
  std::fprintf(stderr, "%.4f\n", seconds);
  return 0;
}
