/*
 * Turns one picture into square icon pixmaps, choosing the sizes first and then scaling and
 * reordering the pixels for each.
 */
#include "image/tray_pixmaps.h"

#include <algorithm>
#include <iterator>

namespace folio::image {

std::vector<platform::IconPixmap> tray_pixmaps(const Picture& picture) {
  static constexpr int kSizes[] = {256, 128, 64, 48, 32, 24, 22, 16};
  std::vector<platform::IconPixmap> pixmaps;
  // The longer side decides: a 100x40 picture gets 64, 48, 32, 24, 22 and 16, each square whatever
  // the picture's shape.
  const int largest = std::max(picture.width(), picture.height());
  std::vector<int> sizes;
  for (const int size : kSizes) {
    if (size <= largest) sizes.push_back(size);
  }
  // Relies on kSizes descending, so its last entry is 16.
  if (sizes.empty()) sizes.push_back(kSizes[std::size(kSizes) - 1]);
  for (const int size : sizes) {
    const Picture scaled =
        picture.width() == size && picture.height() == size ? picture : resize(picture, size, size);
    platform::IconPixmap pixmap{size, size, {}};
    pixmap.argb.reserve(static_cast<std::size_t>(size) * size * 4);
    const auto rgba = scaled.rgba();
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      // RGBA becomes A, R, G, B byte by byte, independent of the machine's endianness.
      pixmap.argb.insert(pixmap.argb.end(), {rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    pixmaps.push_back(std::move(pixmap));
  }
  return pixmaps;
}

}  // namespace folio::image
