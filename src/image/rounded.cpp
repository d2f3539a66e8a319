#include "image/rounded.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace folio::image {

namespace {

// Signed distance from (x, y) to the edge of the rounded rectangle centred at
// the origin with half sizes (hx, hy): negative inside.
double distance(double x, double y, double hx, double hy, double r) {
  const double qx = std::fabs(x) - (hx - r);
  const double qy = std::fabs(y) - (hy - r);
  const double ox = std::max(qx, 0.0);
  const double oy = std::max(qy, 0.0);
  const double outside = ox == 0.0 ? oy : oy == 0.0 ? ox : std::sqrt(ox * ox + oy * oy);
  const double inside = std::min(std::max(qx, qy), 0.0);
  return outside + inside - r;
}

std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t) {
  return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

}  // namespace

Picture rounded_rect(int width, int height, double radius, Picture::Rgba face, Picture::Rgba outside) {
  if (width < 1 || height < 1) {
    throw ImageError("cannot draw a rounded rectangle of " + std::to_string(width) + "x" + std::to_string(height));
  }
  const double hx = width / 2.0;
  const double hy = height / 2.0;
  const double r = std::clamp(radius, 0.0, std::min(hx, hy));
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> rgba(stride * height);
  // The shape is symmetric about both middle lines, so the top left quarter
  // (with the middle row and column) is computed and mirrored.
  const int half_w = (width + 1) / 2;
  const int half_h = (height + 1) / 2;
  for (int y = 0; y < half_h; ++y) {
    std::uint8_t* top = &rgba[static_cast<std::size_t>(y) * stride];
    for (int x = 0; x < half_w; ++x) {
      // Coverage of the pixel, from the distance of its centre to the edge.
      const double d = distance(x + 0.5 - hx, y + 0.5 - hy, hx, hy, r);
      const double cover = std::clamp(0.5 - d, 0.0, 1.0);
      const std::uint8_t p[4] = {mix(outside.r, face.r, cover), mix(outside.g, face.g, cover),
                                 mix(outside.b, face.b, cover), mix(outside.a, face.a, cover)};
      std::copy_n(p, 4, top + static_cast<std::size_t>(x) * 4);
      std::copy_n(p, 4, top + static_cast<std::size_t>(width - 1 - x) * 4);
    }
    std::copy_n(top, stride, &rgba[static_cast<std::size_t>(height - 1 - y) * stride]);
  }
  return Picture(width, height, std::move(rgba));
}

}  // namespace folio::image
