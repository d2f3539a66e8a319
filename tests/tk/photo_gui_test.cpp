#include "tk/photo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/picture.h"
#include "support/tk_fixture.h"
#include "support/widgets.h"
#include "tk/host.h"

namespace folio::tk {
namespace {

using image::Picture;

std::vector<std::uint8_t> pixels_of(const Photo& photo) { return folio::testing::photo_rgba(photo.name()); }

// Noise (so every row differs), opaque or with every fourth pixel clear and
// every fourth half transparent.
Picture noise(int width, int height, bool opaque) {
  std::mt19937 random(static_cast<unsigned>(width * 31 + height));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t p = 0; p < bytes.size() / 4; ++p) {
    for (int c = 0; c < 3; ++c) bytes[p * 4 + c] = static_cast<std::uint8_t>(random());
    bytes[p * 4 + 3] = opaque || p % 4 > 1 ? 255 : p % 4 == 0 ? 0 : 128;
  }
  return Picture(width, height, std::move(bytes));
}

std::vector<std::uint8_t> bytes_of(const Picture& picture) { return {picture.rgba().begin(), picture.rgba().end()}; }

bool transparent_at(const Photo& photo, int x, int y) {
  return call({photo.name(), "transparency", "get", x, y}).to_int() != 0;
}

class PhotoTest : public folio::testing::TkTest {};

// Resizing into the photo while Tk takes the rows gives the photo exactly
// what putting the resized picture gives, opaque or not, small (resized on
// one thread) or large (shared out among threads), growing or shrinking
// the photo.
TEST_F(PhotoTest, PutResizedHoldsWhatPuttingTheResizedPictureHolds) {
  struct Case {
    int width, height;
    bool opaque;
    int to_w, to_h;
  };
  const Case cases[] = {
      {40, 30, true, 13, 9},
      {40, 30, false, 13, 9},
      {1600, 1000, true, 900, 560},
      {1600, 1000, false, 900, 560},
      {300, 200, true, 1200, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.opaque ? " opaque" : "") + " -> " +
                 std::to_string(c.to_w) + "x" + std::to_string(c.to_h));
    const Picture source = noise(c.width, c.height, c.opaque);
    const Picture resized = image::resize(source, c.to_w, c.to_h);
    Photo photo(noise(500, 400, true));
    photo.put_resized(source, c.to_w, c.to_h);
    EXPECT_EQ(photo.width(), c.to_w);
    EXPECT_EQ(photo.height(), c.to_h);
    EXPECT_EQ(call({"image", "width", photo.name()}).to_int(), c.to_w);
    EXPECT_EQ(call({"image", "height", photo.name()}).to_int(), c.to_h);
    EXPECT_TRUE(pixels_of(photo) == bytes_of(resized));
  }
}

// An opaque picture after one with clear pixels leaves nothing clear: Tk
// draws every pixel again.
TEST_F(PhotoTest, AnOpaquePictureResizedOverATransparentOneIsOpaqueEverywhere) {
  Photo photo(noise(600, 400, false));
  ASSERT_TRUE(transparent_at(photo, 0, 0));
  const Picture source = noise(1600, 1000, true);
  photo.put_resized(source, 600, 400);
  EXPECT_TRUE(pixels_of(photo) == bytes_of(image::resize(source, 600, 400)));
  for (auto [x, y] : {std::pair{0, 0}, std::pair{4, 0}, std::pair{599, 399}, std::pair{300, 200}}) {
    EXPECT_FALSE(transparent_at(photo, x, y)) << x << "," << y;
  }
  // And back: a transparent picture is clear where it is clear.
  photo.put_resized(noise(600, 400, false), 600, 400);
  EXPECT_TRUE(transparent_at(photo, 0, 0));
}

TEST_F(PhotoTest, PutResizedRefusesSizesBelowOneAndLeavesThePhoto) {
  const Picture start = noise(20, 10, true);
  Photo photo(start);
  EXPECT_THROW(photo.put_resized(noise(40, 30, true), 0, 5), image::ImageError);
  EXPECT_EQ(photo.width(), 20);
  EXPECT_TRUE(pixels_of(photo) == bytes_of(start));
}

}  // namespace
}  // namespace folio::tk
