#include "image/tray_pixmaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace folio::image {
namespace {

// A 2x1 picture: opaque red, then half-transparent blue.
Picture two_pixels() { return Picture(2, 1, std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}); }

Picture square(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 200);
  return Picture(size, size, std::move(rgba));
}

TEST(IconPixmaps, EveryUsualSizeUpToThePictureLargestFirstInNetworkOrderArgb) {
  const auto pixmaps = tray_pixmaps(square(48));
  std::vector<int> sizes;
  for (const auto& p : pixmaps) {
    EXPECT_EQ(p.width, p.height);
    EXPECT_EQ(p.argb.size(), static_cast<std::size_t>(p.width) * p.height * 4);
    sizes.push_back(p.width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{48, 32, 24, 22, 16}));

  // A picture below the smallest size still gives one pixmap.
  const auto tiny = tray_pixmaps(two_pixels());
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny[0].width, 16);
}

TEST(IconPixmaps, BytesAreAlphaRedGreenBlue) {
  // 16x16 keeps the picture's own pixels.
  std::vector<std::uint8_t> rgba(16 * 16 * 4, 0);
  rgba[0] = 10, rgba[1] = 20, rgba[2] = 30, rgba[3] = 40;
  const auto pixmaps = tray_pixmaps(Picture(16, 16, std::move(rgba)));
  ASSERT_EQ(pixmaps.size(), 1u);
  EXPECT_EQ(pixmaps[0].argb[0], 40);
  EXPECT_EQ(pixmaps[0].argb[1], 10);
  EXPECT_EQ(pixmaps[0].argb[2], 20);
  EXPECT_EQ(pixmaps[0].argb[3], 30);
}

}  // namespace
}  // namespace folio::image
