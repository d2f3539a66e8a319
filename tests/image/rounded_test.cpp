#include "image/rounded.h"

#include <gtest/gtest.h>

using folio::image::Picture;
using folio::image::rounded_rect;

namespace {

const Picture::Rgba kFace{200, 40, 10, 255};
const Picture::Rgba kOutside{0, 0, 255, 255};

TEST(RoundedRect, FillsTheFaceAndLeavesTheCornersOutsideWithSmoothEdges) {
  const Picture p = rounded_rect(60, 40, 10, kFace, kOutside);
  ASSERT_EQ(p.width(), 60);
  ASSERT_EQ(p.height(), 40);
  EXPECT_EQ(p.pixel(30, 20), kFace);
  EXPECT_EQ(p.pixel(30, 0), kFace);   // the straight top edge is solid
  EXPECT_EQ(p.pixel(0, 20), kFace);   // and so is the left one
  EXPECT_EQ(p.pixel(0, 0), kOutside);
  EXPECT_EQ(p.pixel(59, 39), kOutside);
  EXPECT_EQ(p.pixel(3, 3), kFace);    // inside the arc of radius 10

  // The arc of a corner passes through mixed colours: the edge is
  // anti-aliased, not a hard step. An arc of radius 10 crosses about 16
  // pixels.
  int mixed = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const Picture::Rgba c = p.pixel(x, y);
      if (c != kFace && c != kOutside) ++mixed;
    }
  }
  EXPECT_GE(mixed, 10);
  // Symmetric corners.
  EXPECT_EQ(p.pixel(1, 2), p.pixel(58, 37));
}

TEST(RoundedRect, LimitsTheRadiusAndDrawsSquareCornersAtZero) {
  const Picture pill = rounded_rect(40, 10, 100, kFace, kOutside);
  EXPECT_EQ(pill.pixel(20, 5), kFace);
  EXPECT_EQ(pill.pixel(0, 0), kOutside);
  EXPECT_EQ(pill.pixel(0, 5).r, pill.pixel(39, 4).r);  // round ends, mirrored

  const Picture square = rounded_rect(5, 5, 0, kFace, kOutside);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(square.pixel(x, y), kFace);
  }
  EXPECT_THROW(rounded_rect(0, 5, 2, kFace, kOutside), folio::image::ImageError);
}

}  // namespace
