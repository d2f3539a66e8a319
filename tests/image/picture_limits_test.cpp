// The one pixel limit of every format, taken from the header before any
// memory is taken for pixels; what kind of failure keeps a file from
// opening; and large pictures opened at a size without being held whole.
#include <gtest/gtest.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image/picture.h"
#include "support/allocation_watch.h"
#include "support/config_files.h"
#include "support/picture_bytes.h"
#include "support/picture_files.h"

namespace fs = std::filesystem;
using folio::image::ImageError;
using folio::image::ImageFault;
using folio::image::Picture;
using folio::testing::AllocationWatch;
using folio::testing::read_bytes;
using folio::testing::TempDir;
using folio::testing::write_bytes;
namespace picture_limits {
namespace {

const fs::path kLimitFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

std::string le(std::uint32_t value, int size) { return folio::testing::little_endian(value, size); }

void put_le(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A PNG file of the fixtures whose header says width x height.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  return folio::testing::png_claiming(read_bytes(kLimitFixtures / "rgba.png"), width, height);
}

// The JPEG fixture with its frame header saying width x height.
std::string jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  std::string bytes = read_bytes(kLimitFixtures / "picture.jpg");
  for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
    const auto marker = static_cast<std::uint8_t>(bytes[i + 1]);
    if (static_cast<std::uint8_t>(bytes[i]) == 0xff && (marker == 0xc0 || marker == 0xc2)) {
      folio::testing::put_big_endian(bytes, i + 5, height, 2);
      folio::testing::put_big_endian(bytes, i + 7, width, 2);
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header in the JPEG fixture";
  return bytes;
}

// The GIF fixture with its screen and its one frame saying width x height.
std::string gif_claiming(std::uint16_t width, std::uint16_t height) {
  std::string bytes = read_bytes(kLimitFixtures / "transparent.gif");
  put_le(bytes, 6, width, 2);
  put_le(bytes, 8, height, 2);
  const std::size_t frame = bytes.find(',');
  put_le(bytes, frame + 5, width, 2);
  put_le(bytes, frame + 7, height, 2);
  return bytes;
}

// The BMP fixture with its info header saying width x height.
std::string bmp_claiming(std::int32_t width, std::int32_t height) {
  std::string bytes = read_bytes(kLimitFixtures / "picture.bmp");
  put_le(bytes, 18, static_cast<std::uint32_t>(width), 4);
  put_le(bytes, 22, static_cast<std::uint32_t>(height), 4);
  return bytes;
}

// An icon file with one entry of `data`.
std::string icon_of(const std::string& data) {
  return le(0, 2) + le(1, 2) + le(1, 2) + std::string(2, '\0') + le(0, 2) + le(1, 2) + le(32, 2) +
         le(static_cast<std::uint32_t>(data.size()), 4) + le(22, 4) + data;
}

// A bitmap icon entry whose info header says width x height (the height
// counts the mask's rows too).
std::string bitmap_entry_claiming(std::int32_t width, std::int32_t height) {
  std::string entry = le(40, 4) + le(static_cast<std::uint32_t>(width), 4) + le(static_cast<std::uint32_t>(height * 2), 4) +
                      le(1, 2) + le(32, 2) + std::string(24, '\0');
  entry += std::string(64, '\0');
  return entry;
}

struct Claim {
  const char* name;
  std::string bytes;
  std::uint64_t width, height;
};

// Each format's header claiming more than the limit allows is refused as
// too large, naming the size it claims, and no memory is taken for the
// pixels: the attempt takes a few megabytes at most (the library's own
// set-up on its first use included), where the pixels would take gigabytes.
TEST(PictureLimits, EveryFormatsDeclaredSizeIsCheckedBeforeAnyPixelMemoryIsTaken) {
  folio::image::init_library();
  const std::uint32_t side = folio::image::kMaxSide;
  const std::vector<Claim> claims = {
      {"huge.tif", folio::testing::tiff_claiming(30000, 30000), 30000, 30000},
      {"wide.tif", folio::testing::tiff_claiming(side + 1, 1), side + 1, 1},
      {"huge.png", png_claiming(20000, 20000), 20000, 20000},
      {"tall.png", png_claiming(1, side + 1), 1, side + 1},
      {"huge.jpg", jpeg_claiming(60000, 60000), 60000, 60000},
      {"huge.gif", gif_claiming(60000, 60000), 60000, 60000},
      {"huge.bmp", bmp_claiming(60000, 60000), 60000, 60000},
      {"bitmap_entry.ico", icon_of(bitmap_entry_claiming(60000, 60000)), 60000, 60000},
      {"png_entry.ico", icon_of(png_claiming(20000, 20000)), 20000, 20000},
  };
  TempDir dir;
  for (const Claim& claim : claims) {
    SCOPED_TRACE(claim.name);
    const fs::path path = dir.path() / claim.name;
    write_bytes(path, claim.bytes);
    for (int how = 0; how < 3; ++how) {
      AllocationWatch watch;
      try {
        if (how == 0) folio::image::open_picture(path);
        if (how == 1) folio::image::open_resized(path, 100, 100);
        if (how == 2) folio::image::open_to_show(path, 1280, 750);
        ADD_FAILURE() << "opened";
      } catch (const ImageError& e) {
        EXPECT_EQ(e.fault(), ImageFault::too_large) << e.what();
        EXPECT_EQ(e.declared_width(), claim.width) << e.what();
        EXPECT_EQ(e.declared_height(), claim.height) << e.what();
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      }
      if (AllocationWatch::available()) {
        EXPECT_LT(watch.peak(), 8 << 20) << how;
      }
    }
  }
  // At the limit itself a header is no reason to refuse: the file is read
  // (and here found cut short).
  write_bytes(dir.path() / "at_limit.png", png_claiming(16384, 16384));
  try {
    folio::image::open_picture(dir.path() / "at_limit.png");
    ADD_FAILURE() << "opened";
  } catch (const ImageError& e) {
    EXPECT_EQ(e.fault(), ImageFault::damaged) << e.what();
  }
}

// What kept a file from opening is told apart: the settings window words
// its box from it.
TEST(PictureFaults, SayWhatKeptAFileFromOpening) {
  TempDir dir;
  write_bytes(dir.path() / "fake.png", "these are words, not a picture\n");
  write_bytes(dir.path() / "cut.jpg", read_bytes(kLimitFixtures / "picture.jpg").substr(0, 300));
  const std::pair<fs::path, ImageFault> cases[] = {
      {dir.path() / "missing.png", ImageFault::missing},
      {dir.path(), ImageFault::folder},
      {dir.path() / "fake.png", ImageFault::not_a_picture},
      {kLimitFixtures / "damaged.png", ImageFault::damaged},
      {dir.path() / "cut.jpg", ImageFault::damaged},
  };
  for (const auto& [path, fault] : cases) {
    try {
      folio::image::open_picture(path);
      ADD_FAILURE() << path << " opened";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.fault(), fault) << e.what();
      EXPECT_EQ(e.declared_width(), 0u);
    }
  }
}

void save(const std::vector<std::uint8_t>& pixels, int width, int height, int bands, const fs::path& path) {
  if (path.extension() == ".png") {
    folio::testing::write_png(path, width, height, bands, pixels);
    return;
  }
  vips::VImage::new_from_memory(const_cast<std::uint8_t*>(pixels.data()), pixels.size(), width, height, bands,
                                VIPS_FORMAT_UCHAR)
      .tiffsave(path.c_str(), vips::VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
}

// A picture above the size kept whole is resized to the size asked as its
// rows are decoded: the pixels are those of opening it whole and resizing
// it.
TEST(LargePictures, AreResizedRowByRowToWhatResizingTheWholePictureGives) {
  folio::image::init_library();
  TempDir dir;
  const int width = 4096;
  const int height = 2112;
  ASSERT_GT(std::uint64_t{width} * height, folio::image::kWholePixels);
  struct Case {
    const char* file;
    int bands;
    int to_w, to_h;
  };
  const Case cases[] = {
      {"rgb.png", 3, 1280, 750}, {"rgba.png", 4, 1280, 750}, {"rgba.tif", 4, 300, 1000}, {"rgb.png", 3, 4200, 2200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " to " + std::to_string(c.to_w) + "x" + std::to_string(c.to_h));
    const fs::path path = dir.path() / c.file;
    if (!fs::exists(path)) save(folio::testing::drawn_pixels(width, height, c.bands), width, height, c.bands, path);
    const Picture expected = folio::image::resize(folio::image::open_picture(path), c.to_w, c.to_h);
    const Picture streamed = folio::image::open_resized(path, c.to_w, c.to_h);
    ASSERT_EQ(streamed.width(), c.to_w);
    ASSERT_EQ(streamed.height(), c.to_h);
    EXPECT_TRUE(std::equal(streamed.rgba().begin(), streamed.rgba().end(), expected.rgba().begin()));

    const folio::image::ShownPicture shown = folio::image::open_to_show(path, c.to_w, c.to_h);
    EXPECT_TRUE(shown.whole.empty());
    EXPECT_TRUE(std::equal(shown.picture.rgba().begin(), shown.picture.rgba().end(), expected.rgba().begin()));
  }
}

// The memory a large picture takes to be shown does not grow with the
// picture: four times the rows take what a quarter of them take, a small
// part of the whole picture (the PNG decoder's and the library's strips
// and the result).
TEST(LargePictures, TakeMemoryForTheResultAndAFewRowsOnly) {
  if (!AllocationWatch::available()) GTEST_SKIP() << "allocations are seen through AddressSanitizer only";
  folio::image::init_library();
  TempDir dir;
  const int width = 4096;
  for (const char* format : {".png", ".tif"}) {
    SCOPED_TRACE(format);
    std::int64_t peaks[2] = {};
    std::int64_t whole[2] = {};
    for (int tall = 0; tall < 2; ++tall) {
      const int height = tall ? 8448 : 2112;
      std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 / 5);
      const fs::path path = dir.path() / (std::to_string(height) + format);
      save(pixels, width, height, 3, path);
      whole[tall] = std::int64_t{width} * height * 4;
      AllocationWatch watch;
      folio::image::open_to_show(path, 1280, 750);
      peaks[tall] = watch.peak();
    }
    EXPECT_LT(peaks[1], peaks[0] + (1 << 20)) << peaks[0] << " " << peaks[1];
    EXPECT_LT(peaks[1], whole[1] / 4) << peaks[1];
  }
}

TEST(LargePictures, ASmallPictureIsKeptWholeBesideItsShownSizeAndADamagedLargeOneRaises) {
  const folio::image::ShownPicture shown = folio::image::open_to_show(kLimitFixtures / "wide.png", 1280, 750);
  EXPECT_EQ(shown.whole.width(), 400);
  EXPECT_EQ(shown.whole.height(), 100);
  const Picture expected = folio::image::resize(folio::image::open_picture(kLimitFixtures / "wide.png"), 1280, 750);
  ASSERT_EQ(shown.picture.width(), 1280);
  ASSERT_EQ(shown.picture.height(), 750);
  EXPECT_TRUE(std::equal(shown.picture.rgba().begin(), shown.picture.rgba().end(), expected.rgba().begin()));

  // Rows that cannot be decoded half-way down end the resize with the
  // decoder's error, once every thread is done.
  TempDir dir;
  const fs::path path = dir.path() / "large.png";
  save(folio::testing::drawn_pixels(4096, 2112, 3), 4096, 2112, 3, path);
  const std::string bytes = read_bytes(path);
  write_bytes(path, bytes.substr(0, bytes.size() / 2));
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      folio::image::open_to_show(path, 1280, 750);
      ADD_FAILURE() << "opened";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.fault(), ImageFault::damaged) << e.what();
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace picture_limits
