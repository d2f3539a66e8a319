// Screens for the screenshot script: each screen builds a window under Xvfb
// and names the top-level window to capture. Add a screen by adding a file to
// tools/screens/ that defines it with FOLIO_SCREEN:
//
//   FOLIO_SCREEN(settings_window, "the settings window") {
//     ... build the window with the program's own code ...
//     return toplevel_path;
//   }
//
// scripts/screenshot then writes docs/screenshots/settings_window.png.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "image/picture.h"

namespace folio::screens {

struct Context {
  // The source tree, for assets/ and test fixtures.
  std::filesystem::path source_dir;
  // For a screen that runs an event loop of its own (the application object
  // does, until its window is destroyed): called from a step of that loop, it
  // lets the window draw, captures it and ends the process.
  std::function<void(const std::string& toplevel)> capture_and_exit;
};

// Builds the window and returns the path of the top-level window to capture.
using Builder = std::function<std::string(const Context&)>;

bool add(const char* name, const char* about, Builder builder);

// For a window that comes up later (a box shown once work off the UI thread
// is done): asks `find` for it every 20 ms from steps of the event loop, and
// captures it once `find` names it (empty before), which ends the process.
void capture_when_up(std::function<std::string()> find, const Context& context);

// A soft wallpaper: a diagonal gradient with a few large faint discs.
image::Picture soft_wallpaper(int width, int height);

}  // namespace folio::screens

#define FOLIO_SCREEN(name, about)                                                          \
  static std::string folio_screen_##name(const folio::screens::Context& context);          \
  [[maybe_unused]] static const bool folio_screen_added_##name =                           \
      folio::screens::add(#name, about, folio_screen_##name);                              \
  static std::string folio_screen_##name([[maybe_unused]] const folio::screens::Context& context)
