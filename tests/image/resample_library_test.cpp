// The resampler beside the image library's own Lanczos-3 resize, an
// implementation written apart from ours, on a few pictures.
#include <gtest/gtest.h>
#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/picture.h"
#include "image/resample.h"

namespace {

using folio::image::detail::Pixels;
using folio::image::detail::resample_lanczos3;

struct TestPicture {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Smooth colour ramps crossed by a soft-edged disc and a few thin lines: the
// areas and edges that artwork and wallpapers are made of.
TestPicture drawn(int width, int height) {
  TestPicture p{"drawn", width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  const double cx = width * 0.6, cy = height * 0.45, radius = std::min(width, height) * 0.3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double r = 255.0 * x / width, g = 255.0 * y / height, b = 128 + 100 * std::sin(x * 0.05 + y * 0.03);
      const double inside = std::clamp(radius - std::hypot(x - cx, y - cy), 0.0, 1.5) / 1.5;
      r = r * (1 - inside) + 250 * inside;
      g = g * (1 - inside) + 210 * inside;
      b = b * (1 - inside) + 40 * inside;
      if (x % 37 == 5 || y % 29 == 3) r = g = b = 20;
      std::uint8_t* px = &p.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      px[0] = static_cast<std::uint8_t>(std::lround(std::clamp(r, 0.0, 255.0)));
      px[1] = static_cast<std::uint8_t>(std::lround(std::clamp(g, 0.0, 255.0)));
      px[2] = static_cast<std::uint8_t>(std::lround(std::clamp(b, 0.0, 255.0)));
    }
  }
  return p;
}

// A texture with the grain of a photograph: waves of random frequency and
// phase in each colour, with fine noise over them.
TestPicture textured(int width, int height, unsigned seed) {
  TestPicture p{"textured", width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Wave {
    double fx, fy, phase, amplitude;
  };
  std::vector<Wave> waves[3];
  for (auto& band : waves) {
    for (int i = 0; i < 6; ++i) {
      band.push_back({unit(random) * 0.3, unit(random) * 0.3, unit(random) * 6.3, 10 + unit(random) * 20});
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        double v = 128 + (unit(random) - 0.5) * 24;
        for (const Wave& w : waves[ch]) v += w.amplitude * std::sin(w.fx * x + w.fy * y + w.phase);
        p.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + ch] =
            static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
      }
    }
  }
  return p;
}

// vips_resize with the Lanczos-3 kernel. A gap of 0 keeps it from shrinking
// by whole factors with a box filter first, so the kernel does all of it. The
// library works in floating point and the result is rounded and clamped once
// at the end, as ours is: on 8-bit samples the library would round and clamp
// between the two axes as well, which moves bright edges under a thin line by
// up to 18 levels and says nothing about either resampler.
std::vector<std::uint8_t> library_resize(const TestPicture& p, int to_w, int to_h) {
  folio::image::init_library();
  vips::VImage in = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(p.rgb.data()), p.rgb.size(), p.width,
                                                  p.height, 3, VIPS_FORMAT_UCHAR)
                      .cast(VIPS_FORMAT_FLOAT);
  vips::VImage out = in.resize(static_cast<double>(to_w) / p.width, vips::VImage::option()
                                                                         ->set("vscale", static_cast<double>(to_h) / p.height)
                                                                         ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                                                         ->set("gap", 0.0));
  EXPECT_EQ(out.width(), to_w);
  EXPECT_EQ(out.height(), to_h);
  std::size_t size = 0;
  void* data = out.write_to_memory(&size);
  const float* samples = static_cast<const float*>(data);
  std::vector<std::uint8_t> bytes(size / sizeof(float));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::lround(std::clamp(samples[i], 0.0f, 255.0f)));
  }
  g_free(data);
  return bytes;
}

struct TargetSize {
  int to_w, to_h;
};

// The library filters in single precision here, with the kernel taken at
// sub-pixel positions rounded to 1/64 of a source sample; ours rounds only at
// the end too. So a result may differ by one level where the exact value lies
// near a half (measured: at most 2.6% of the samples, on the 0.375 factor);
// anything more is a fault. A wrong kernel width, phase or edge rule moves
// most samples by several levels (enlarging, where the library uses a bicubic
// interpolator instead of the kernel, differs by 5 to 7 levels on average and
// up to 167), so it is left out.
void expect_close(const TestPicture& p, const TargetSize& c) {
  SCOPED_TRACE(p.name + " " + std::to_string(p.width) + "x" + std::to_string(p.height) + " -> " +
               std::to_string(c.to_w) + "x" + std::to_string(c.to_h));
  const auto ours = resample_lanczos3(Pixels{p.rgb.data(), p.width, p.height, 3, true}, c.to_w, c.to_h);
  const auto theirs = library_resize(p, c.to_w, c.to_h);
  ASSERT_EQ(theirs.size(), static_cast<std::size_t>(c.to_w) * c.to_h * 3);
  int worst = 0;
  double total = 0;
  for (std::size_t px = 0; px < static_cast<std::size_t>(c.to_w) * c.to_h; ++px) {
    for (int ch = 0; ch < 3; ++ch) {
      const int difference = std::abs(int{ours[px * 4 + ch]} - int{theirs[px * 3 + ch]});
      worst = std::max(worst, difference);
      total += difference;
    }
  }
  const double mean = total / (static_cast<double>(c.to_w) * c.to_h * 3);
  EXPECT_LE(worst, 1);
  EXPECT_LT(mean, 0.05);
}

TEST(ResampleBesideTheImageLibrary, ReducingDrawnArtwork) {
  const TestPicture p = drawn(320, 240);
  for (const TargetSize c : {TargetSize{160, 120}, TargetSize{80, 60}, TargetSize{40, 30}, TargetSize{256, 192}, TargetSize{120, 90}}) expect_close(p, c);
}

TEST(ResampleBesideTheImageLibrary, ReducingATexture) {
  const TestPicture p = textured(300, 200, 19);
  for (const TargetSize c : {TargetSize{150, 100}, TargetSize{75, 50}, TargetSize{240, 160}, TargetSize{100, 100}}) expect_close(p, c);
}

}  // namespace
