// Times the function-button canvas's repaint with a wallpaper beside the
// picture resize alone, at one canvas size. Needs a display.
//
//   main_window_repaint WALLPAPER WIDTH HEIGHT RUNS
//
// Prints three lines, "repaint SECONDS", "resize SECONDS" and "floor
// SECONDS", each the median of RUNS runs. A repaint is a forced
// resize_function_manager (the wallpaper drawn at the canvas size, six buttons
// recoloured, the tool-bar colour, one re-layout pass) followed by the
// toolkit's redraw of the canvas; the resize is image::resize of the already
// opened picture to the same size; the floor is the toolkit's own share: the
// same resized pixels put into the canvas's photo (Tk_PhotoPutBlock, what
// Tk's "image put" ends in) followed by the same redraw.
// bench/main_window_repaint.sh runs it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/picture.h"
#include "main_window/button_canvas.h"
#include "tk/host.h"
#include "tk/themed.h"

namespace {

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <class Fn>
double time_once(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: main_window_repaint WALLPAPER WIDTH HEIGHT RUNS\n");
    return 2;
  }
  const std::string wallpaper = argv[1];
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const int runs = std::max(1, std::atoi(argv[4]));
  using folio::tk::call;
  try {
    folio::tk::init(argv[0]);
    call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height)});
    call({"grid", "rowconfigure", ".", 0, "-weight", 1});
    call({"grid", "columnconfigure", ".", 0, "-weight", 1});
    folio::Themes themes;
    themes.fmr_wallpaper_path = wallpaper;
    std::string tool_bar;
    folio::main_window::ButtonCanvas canvas(".", themes, [&](const std::string& colour) { tool_bar = colour; });
    canvas.grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
    for (int i = 0; i < 6; ++i) {
      folio::tk::ThemedButton button(canvas.path(), {.fg_color = "#fff8db", .text = "function"});
      button.grid({"-row", 0, "-column", i, "-padx", 30, "-pady", 10});
    }
    call({"update"});  // the first repaint opens the wallpaper
    if (canvas.width != width || canvas.height != height || !canvas.image) {
      std::fprintf(stderr, "the canvas is %dx%d, not %dx%d\n", canvas.width, canvas.height, width, height);
      return 1;
    }

    // Repaints and resizes take turns, so a busy machine weighs on both alike.
    const folio::image::Picture opened = folio::image::open_picture(wallpaper);
    std::vector<double> repaints;
    std::vector<double> resizes;
    std::vector<double> floors;
    const folio::image::Picture resized = folio::image::resize(opened, width, height);
    for (int i = 0; i < runs; ++i) {
      repaints.push_back(time_once([&] {
        canvas.resize_function_manager(true);
        call({"update", "idletasks"});
      }));
      resizes.push_back(time_once([&] { (void)folio::image::resize(opened, width, height); }));
      floors.push_back(time_once([&] {
        canvas.image->put(resized);
        call({"update", "idletasks"});
      }));
    }
    std::printf("repaint %.4f\nresize %.4f\nfloor %.4f\n", median(repaints), median(resizes), median(floors));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
