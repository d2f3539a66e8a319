/*
 * Checks the picture and its display size on construction, then makes the Tk photo on the first
 * call of photo() and keeps it for later calls.
 */
#include "tk/scalable_image.h"

#include <string>

namespace folio::tk {

ScalableImage::ScalableImage(image::Picture picture, int width, int height)
    : picture_(std::move(picture)), width_(width), height_(height) {
  if (width < 1 || height < 1) {
    throw image::ImageError("a scalable image cannot be shown at " + std::to_string(width) + "x" +
                            std::to_string(height));
  }
  if (picture_.empty()) throw image::ImageError("a scalable image needs a picture");
}

const Photo& ScalableImage::photo() {
  if (!photo_) {
    // A picture already at the display size goes to the photo without a resize.
    const bool same = picture_.width() == width_ && picture_.height() == height_;
    photo_.emplace(same ? picture_ : image::resize(picture_, width_, height_));
  }
  return *photo_;
}

}  // namespace folio::tk
