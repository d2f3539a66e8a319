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
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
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
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Coverage of the pixel, from the distance of its centre to the edge.
      const double d = distance(x + 0.5 - hx, y + 0.5 - hy, hx, hy, r);
      const double cover = std::clamp(0.5 - d, 0.0, 1.0);
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = mix(outside.r, face.r, cover);
      p[1] = mix(outside.g, face.g, cover);
      p[2] = mix(outside.b, face.b, cover);
      p[3] = mix(outside.a, face.a, cover);
    }
  }
  return Picture(width, height, std::move(rgba));
}

}  // namespace folio::image
