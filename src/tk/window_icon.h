// Window icons from icon files.
#pragma once

#include <filesystem>
#include <string_view>

#include "image/picture.h"

namespace folio::tk {

// Sets the icon of the top-level window `window` from a picture file, such
// as an ICO file (its largest entry), with `wm iconphoto`: X11 window
// managers take the icon as pixels, and Tk's `wm iconbitmap` reads no ICO
// files there. Throws image::ImageError when the file cannot be read and
// TclError when Tk refuses. UI thread only.
void set_window_icon(std::string_view window, const std::filesystem::path& icon_file);

// The same with the icon's picture opened before (image::open_picture).
void set_window_icon(std::string_view window, const image::Picture& icon);

}  // namespace folio::tk
