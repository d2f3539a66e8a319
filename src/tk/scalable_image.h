// A picture with a display size, drawn at that size by the themed widgets.
#pragma once

#include <memory>
#include <optional>

#include "image/picture.h"
#include "tk/photo.h"

namespace folio::tk {

// Holds an opened picture and the size, in the themed layer's logical pixels,
// at which the themed widgets show it. One logical pixel is one screen pixel:
// the layer applies no display scaling of its own on X11. The picture is
// resized with the Lanczos filter once, when a widget first shows it, and
// the photo is shared by every widget that shows the image.
class ScalableImage {
 public:
  // Throws image::ImageError for a size below 1.
  ScalableImage(image::Picture picture, int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  const image::Picture& picture() const { return picture_; }

  // The photo at the display size (UI thread).
  const Photo& photo();

 private:
  image::Picture picture_;
  int width_;
  int height_;
  std::optional<Photo> photo_;
};

}  // namespace folio::tk
