// Picture scaling: a picture file made into something a widget shows at a
// given size. The application object's resize_picture and resize_picture_ctk
// are these two operations.
#pragma once

#include <filesystem>
#include <memory>

#include "image/picture.h"
#include "tk/photo.h"
#include "tk/scalable_image.h"

namespace folio::main_window {

// Opens `img_path`, converts it to RGBA and resizes it to exactly width x
// height with `method` (the aspect ratio is not kept), as a new Tk photo
// that the caller owns and keeps while it is shown. A missing or unreadable
// file raises image::ImageError; a toolkit failure raises tk::TclError.
// UI thread only.
tk::Photo resize_picture(const std::filesystem::path& img_path, int width, int height,
                         image::Filter method = image::Filter::lanczos);

// The same from a picture opened before (what a repaint pays when the opened
// wallpaper is kept).
tk::Photo resize_picture(const image::Picture& opened, int width, int height,
                         image::Filter method = image::Filter::lanczos);

// Opens `img_path` and gives a scalable image that the themed widgets show
// at width x height. `method` is accepted and not used: the themed layer
// resizes with the Lanczos filter when it first draws the image. Raises as
// resize_picture does.
std::shared_ptr<tk::ScalableImage> resize_picture_ctk(const std::filesystem::path& img_path, int width, int height,
                                                      image::Filter method = image::Filter::lanczos);

}  // namespace folio::main_window
