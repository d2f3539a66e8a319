// Picture scaling: a picture file made into something a widget shows at a
// given size. The application object's resize_picture and resize_picture_ctk
// are these two operations.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <vector>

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
// at width x height, resized with the Lanczos filter at once: only the
// picture at that size is kept, not the file's full size. `method` is
// accepted and not used (Lanczos is the only filter). Raises as
// resize_picture does.
std::shared_ptr<tk::ScalableImage> resize_picture_ctk(const std::filesystem::path& img_path, int width, int height,
                                                      image::Filter method = image::Filter::lanczos);

// A picture file to open: resized to width x height with the Lanczos filter,
// or at its own size when both are 0.
struct PictureRequest {
  std::filesystem::path path;
  int width = 0;
  int height = 0;
  bool operator==(const PictureRequest&) const = default;
};

// Starts opening `requests`, in their order, on one thread of its own, so
// that the pictures are ready when a PictureLoad of this process asks for the
// same request later. That PictureLoad takes what was read when the file is
// still the one that was read (the same file, size and change time), and
// opens the file again otherwise. Does nothing when no thread can be had.
// Any thread.
void read_pictures_ahead(std::vector<PictureRequest> requests);

// resize_picture_ctk's reading and resizing, taken from read_pictures_ahead
// when it read the same request, otherwise started on a thread of its own so
// that it overlaps the caller's other work (on the calling thread, in take(),
// when no thread can be had). take() gives the scalable image (a request of
// a size only), take_picture() the picture, or either raises what opening
// the file raises; once.
class PictureLoad {
 public:
  explicit PictureLoad(PictureRequest request);
  PictureLoad(std::filesystem::path img_path, int width, int height);
  std::shared_ptr<tk::ScalableImage> take();
  image::Picture take_picture();

  struct ReadAhead;

 private:
  PictureRequest request_;
  std::future<image::Picture> picture_;
  std::shared_future<std::shared_ptr<const ReadAhead>> ahead_;
};

}  // namespace folio::main_window
