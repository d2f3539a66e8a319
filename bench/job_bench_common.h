// What the folder-job benchmarks share: a window that shows nothing, and
// seeded trees of small files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "jobs/job_view.h"

namespace folio::bench {

// Gives folder-job benchmarks a view whose every call does nothing, so a job can report progress
// without any display work, and builds the trees of files such jobs run on. The tree builder
// creates each folder before writing files into it, and draws folder sizes from the caller's
// generator, which it also hands to the name and size callbacks. The same seed and callbacks
// therefore repeat a tree within one build.
class NullView : public jobs::JobView {
 public:
  void set_running(bool) override {}
  void set_status(const std::string&) override {}
  void set_bar_maximum(long long) override {}
  void set_bar_mode(jobs::BarMode) override {}
  void tie_bar() override {}
  void set_progress(long long) override {}
  void set_bar_value(long long) override {}
  void start_bar_movement() override {}
  void stop_bar_movement() override {}
  void add_progress(long long) override {}
  void show_found(std::vector<std::string>) override {}
  void info_box(const std::string&, const std::string&) override {}
  void warning_box(const std::string&, const std::string&) override {}
  void error_box(const std::string&, const std::string&) override {}
  void focus() override {}
  void stop_marquee() override {}
  void start_marquee() override {}
};

inline void make_dir(const std::string& path) { ::mkdir(path.c_str(), 0755); }

inline void write_file(const std::string& path, std::size_t size, std::mt19937& rng) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  // Filled once per process, from the first caller's generator; later calls draw nothing here.
  // Every file starts with the same bytes, so files of equal size are identical.
  static std::vector<char> block = [&rng] {
    std::vector<char> b(1 << 20);
    for (char& c : b) c = static_cast<char>(rng());
    return b;
  }();
  // A size of 0 leaves an empty file; 2.5 MiB takes two whole blocks and a half one.
  while (size > 0) {
    const std::size_t n = size < block.size() ? size : block.size();
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::exit(2);
    size -= n;
  }
  ::close(fd);
}

// Spreads `files` files over a tree below `top`: folders of about
// `per_folder` files, two levels deep. `name` gives each file's name.
template <class Name, class Size>
void fill_top_folder(const std::string& top, long files, long per_folder, std::mt19937& rng, Name name, Size size) {
  make_dir(top);
  long made = 0;
  for (int s = 0; made < files; ++s) {
    const std::string sub = top + "/s" + std::to_string(s);
    make_dir(sub);
    // Round 0 puts files in the `s` folder itself, rounds 1 to 7 in its `t` subfolders.
    for (int t = 0; t < 8 && made < files; ++t) {
      const std::string leaf = t == 0 ? sub : sub + "/t" + std::to_string(t);
      if (t) make_dir(leaf);
      // With `per_folder` 100 this gives 50 to 149 files, cut to what is left. `per_folder` must
      // be at least 2, or `here` is 0 and `made` never grows.
      const long here = std::min<long>(files - made, per_folder / 2 + static_cast<long>(rng() % per_folder));
      for (long i = 0; i < here; ++i, ++made) write_file(leaf + "/" + name(made, rng), size(rng), rng);
    }
  }
}

}  // namespace folio::bench
