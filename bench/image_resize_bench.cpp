// Times the image layer on one picture file.
//
//   image_resize_bench open FILE W H        open + Lanczos resize to W x H +
//                                           RGBA in memory, once; prints seconds
//   image_resize_bench resize FILE W H N    opens FILE once, then times N
//                                           resizes of the opened picture;
//                                           prints the median in seconds
//
// bench/image_resize.sh runs it beside ImageMagick's convert.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/picture.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: image_resize_bench open FILE W H | resize FILE W H N\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string file = argv[2];
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  try {
    folio::image::init_library();
    if (mode == "open") {
      const auto start = std::chrono::steady_clock::now();
      const auto out = folio::image::open_resized(file, width, height);
      const double took = seconds_since(start);
      if (out.width() != width || out.height() != height) return 1;
      std::printf("%.4f\n", took);
      return 0;
    }
    if (mode == "resize" && argc == 6) {
      const int runs = std::max(1, std::atoi(argv[5]));
      const auto picture = folio::image::open_picture(file);
      std::vector<double> times;
      for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto out = folio::image::resize(picture, width, height);
        times.push_back(seconds_since(start));
        if (out.width() != width) return 1;
      }
      std::sort(times.begin(), times.end());
      std::printf("%.4f\n", times[times.size() / 2]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "image_resize_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "image_resize_bench: unknown mode %s\n", mode.c_str());
  return 2;
}
