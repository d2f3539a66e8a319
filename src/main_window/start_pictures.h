// The pictures the main window shows when it is first built, in the order it
// needs them, so that start-up can read them before the window is built.
#pragma once

#include "main_window/picture_scaling.h"
#include "txe.h"

namespace folio::main_window {

struct StartPictures {
  PictureRequest icon;         // the window icon, at its own size
  PictureRequest function[6];  // the function buttons', left to right
  PictureRequest tool[4];      // the tool buttons': about, settings, refresh, quit
};

StartPictures start_pictures(const Textures& textures);

// Reads the start pictures of the program folder `root_dir` ahead
// (read_pictures_ahead); nothing when an asset is missing.
void read_start_pictures_ahead(const std::filesystem::path& root_dir);

}  // namespace folio::main_window
