// Times the function-button canvas's repaint with a wallpaper beside the
// picture resize alone and beside the toolkit's floor, at one canvas size.
// Needs a display at least twice as wide as the canvas.
//
//   main_window_repaint WALLPAPER WIDTH HEIGHT RUNS
//
// Prints three lines, "repaint MEDIAN WORST", "resize MEDIAN WORST" and
// "floor MEDIAN WORST", in seconds over RUNS runs.
//
// Each run pays what a repaint pays when the user has dragged the window
// edge: before it (untimed) the window is made a little smaller and painted
// there, then given WIDTH x HEIGHT, so the photo changes size in the timed
// part as it does in the program. The canvas's own size binding is taken off,
// so the timed part starts with the repaint itself:
// - repaint: resize_function_manager at the new size (six buttons checked,
//   the tool-bar colour, one re-layout pass, and the wallpaper resized to the
//   new size on a thread of its own), then the toolkit's events served until
//   the picture of the new size is in the photo, then the toolkit's redraw,
//   then a round trip to the display server so the drawing is done there
//   too: what the user waits for after a drag;
// - resize: image::resize of the already opened picture to the same size, on
//   the same number of threads as the repaint's resize;
// - floor: plain Tk beside it: a second window of the same size holding a
//   plain canvas with one image item, whose photo went through the same
//   smaller size; the same resized pixels are put into it as the RGBA block
//   that Tk's "image put" ends in (Tk_PhotoSetSize and Tk_PhotoPutBlock),
//   then the same redraw and round trip.
// bench/main_window_repaint.sh runs it.
#include <X11/Xlib.h>
#include <tk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image/picture.h"
#include "main_window/button_canvas.h"
#include "main_window/button_canvas_seam.h"
#include "tk/host_internal.h"
#include "tk/themed.h"

namespace {

using folio::main_window::ButtonCanvasSeam;
using folio::tk::call;

struct Figures {
  std::vector<double> times;
  void print(const char* name) const {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s %.4f %.4f\n", name, sorted[sorted.size() / 2], sorted.back());
  }
};

template <class Fn>
double time_once(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string geometry(int width, int height, int x) {
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+0";
}

// Gives `picture` to the plain photo as Tk's "image put" of RGBA data does.
void plain_put(Tk_PhotoHandle photo, const folio::image::Picture& picture) {
  Tcl_Interp* ip = folio::tk::interp();
  Tk_PhotoImageBlock block{};
  block.pixelPtr = const_cast<unsigned char*>(picture.rgba().data());
  block.width = picture.width();
  block.height = picture.height();
  block.pitch = picture.width() * 4;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  if (Tk_PhotoSetSize(ip, photo, picture.width(), picture.height()) != TCL_OK ||
      Tk_PhotoPutBlock(ip, photo, &block, 0, 0, picture.width(), picture.height(), TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
    throw folio::tk::TclError(Tcl_GetStringResult(ip));
  }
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
  // The size the window has before each run, as after a step of a drag.
  const int smaller_width = width - 32;
  const int smaller_height = height - 20;
  try {
    folio::tk::init(argv[0]);
    Display* display = Tk_Display(Tk_MainWindow(folio::tk::interp()));
    const auto drawn = [display] {
      call({"update", "idletasks"});
      XSync(display, False);
    };

    call({"wm", "geometry", ".", geometry(width, height, 0)});
    call({"grid", "rowconfigure", ".", 0, "-weight", 1});
    call({"grid", "columnconfigure", ".", 0, "-weight", 1});
    folio::Themes themes;
    themes.fmr_wallpaper_path = wallpaper;
    std::string tool_bar;
    folio::main_window::ButtonCanvas canvas(".", themes, [&](const std::string& colour) { tool_bar = colour; });
    canvas.grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
    // Serves the toolkit's events until the picture made at the canvas's
    // size is in its photo (the thread that makes it wakes the toolkit with
    // its step); false when it did not come within a minute.
    const auto picture_of_size_drawn = [&canvas](int width, int height) {
      bool late = false;
      Tcl_TimerToken limit = Tcl_CreateTimerHandler(
          60000, [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &late);
      while (ButtonCanvasSeam::drawn_size(canvas) != std::pair(width, height) && !late) Tcl_DoOneEvent(TCL_ALL_EVENTS);
      Tcl_DeleteTimerHandler(limit);
      return !late;
    };
    for (int i = 0; i < 6; ++i) {
      folio::tk::ThemedButton button(canvas.path(), {.fg_color = "#fff8db", .text = "function"});
      button.grid({"-row", 0, "-column", i, "-padx", 30, "-pady", 10});
    }

    // The floor's window, beside the program's so neither hides the other.
    call({"toplevel", ".floor"});
    call({"wm", "geometry", ".floor", geometry(width, height, width + 16)});
    call({"grid", "rowconfigure", ".floor", 0, "-weight", 1});
    call({"grid", "columnconfigure", ".floor", 0, "-weight", 1});
    call({"canvas", ".floor.canvas", "-bd", 0, "-highlightthickness", 0});
    call({"grid", ".floor.canvas", "-row", 0, "-column", 0, "-sticky", "nsew"});
    call({"image", "create", "photo", "floor_photo"});
    call({".floor.canvas", "create", "image", 0, 0, "-image", "floor_photo", "-anchor", "nw"});
    Tk_PhotoHandle floor_photo = Tk_FindPhoto(folio::tk::interp(), "floor_photo");

    // The first repaint opens the wallpaper off the UI thread, and a repaint
    // draws it once it is open.
    call({"update"});
    while (canvas.wallpaper_opening()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      call({"update"});
    }
    if (canvas.width != width || canvas.height != height || !canvas.image) {
      std::fprintf(stderr, "the canvas is %dx%d, not %dx%d\n", canvas.width, canvas.height, width, height);
      return 1;
    }
    // From here on the bench calls the repaint itself.
    call({"bind", canvas.path(), "<Configure>", ""});

    const folio::image::Picture opened = folio::image::open_picture(wallpaper);
    const folio::image::Picture resized = folio::image::resize(opened, width, height);
    const folio::image::Picture smaller = folio::image::resize(opened, smaller_width, smaller_height);

    // Repaints, resizes and floors take turns, so a busy machine weighs on
    // all alike.
    Figures repaints, resizes, floors;
    for (int i = 0; i < runs; ++i) {
      call({"wm", "geometry", ".", geometry(smaller_width, smaller_height, 0)});
      call({"update"});
      canvas.resize_function_manager();
      if (!picture_of_size_drawn(smaller_width, smaller_height)) {
        std::fprintf(stderr, "the canvas did not repaint at %dx%d\n", smaller_width, smaller_height);
        return 1;
      }
      drawn();
      call({"wm", "geometry", ".", geometry(width, height, 0)});
      call({"update"});
      const int before = ButtonCanvasSeam::repaint_count(canvas);
      bool made = false;
      repaints.times.push_back(time_once([&] {
        canvas.resize_function_manager();
        made = picture_of_size_drawn(width, height);
        drawn();
      }));
      if (!made || ButtonCanvasSeam::repaint_count(canvas) <= before || canvas.image->width() != width) {
        std::fprintf(stderr, "the canvas did not repaint at %dx%d\n", width, height);
        return 1;
      }

      resizes.times.push_back(time_once([&] { (void)folio::image::resize(opened, width, height); }));

      call({"wm", "geometry", ".floor", geometry(smaller_width, smaller_height, width + 16)});
      call({"update"});
      plain_put(floor_photo, smaller);
      drawn();
      call({"wm", "geometry", ".floor", geometry(width, height, width + 16)});
      call({"update"});
      floors.times.push_back(time_once([&] {
        plain_put(floor_photo, resized);
        drawn();
      }));
    }
    repaints.print("repaint");
    resizes.print("resize");
    floors.print("floor");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
