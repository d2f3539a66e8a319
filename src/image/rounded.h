// Anti-aliased rounded rectangles, drawn as RGBA pictures.
#pragma once

#include "image/picture.h"

namespace folio::image {

// A width x height picture: a rectangle with corners of `radius` pixels in
// `face`, and `outside` where the corners leave the rectangle. Edge pixels
// mix the two by how much of the pixel the shape covers, so the corners are
// smooth. The radius is limited to half the shorter side; 0 gives square
// corners. Throws ImageError for a size below 1.
Picture rounded_rect(int width, int height, double radius, Picture::Rgba face, Picture::Rgba outside);

}  // namespace folio::image
