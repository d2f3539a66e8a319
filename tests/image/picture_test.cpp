/*
 * Checks the picture layer from outside: fixture files are opened, resized or both, and the
 * resulting sizes, pixels and errors are compared with known values. Fixtures are read from the
 * source tree, while tests that create files of their own write them into a temporary folder. The
 * tests share no changing state, so they can run in any order. Resizing is checked on its own
 * first, then used as the yardstick for opening and resizing in one call.
 */
#include "image/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using folio::image::ImageError;
using folio::image::Picture;

namespace {

const fs::path kPictureFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

// One pixel of one fixture. A file is listed twice with different pixels, so that a transparent
// spot and an opaque one, or two separate colours, are both checked.
struct PictureCase {
  const char* file;
  int width, height;
  int x, y;                 // the pixel looked at
  Picture::Rgba expected;
  int tolerance;            // per channel, for lossy formats
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const PictureCase& c) { return os << c.file; }

class OpenPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(OpenPicture, GivesTheSizeAndTheRgbaOfAPixel) {
  const PictureCase& c = GetParam();
  const Picture picture = folio::image::open_picture(kPictureFixtures / c.file);
  EXPECT_EQ(picture.width(), c.width);
  EXPECT_EQ(picture.height(), c.height);
  const Picture::Rgba got = picture.pixel(c.x, c.y);
  // Kept as signed int because a channel may lie below the expected one: 28 against 30 gives -2,
  // whose absolute value 2 passes the JPEG tolerance of 4 but fails a tolerance of 0.
  const int diffs[] = {got.r - c.expected.r, got.g - c.expected.g, got.b - c.expected.b, got.a - c.expected.a};
  for (int d : diffs) {
    EXPECT_LE(std::abs(d), c.tolerance) << "pixel (" << c.x << "," << c.y << ") is " << int(got.r) << " " << int(got.g)
                                        << " " << int(got.b) << " " << int(got.a);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, OpenPicture,
    ::testing::Values(
        PictureCase{"rgba.png", 4, 3, 1, 1, {10, 200, 30, 128}, 0},
        PictureCase{"rgba.png", 4, 3, 0, 0, {250, 240, 230, 255}, 0},
        PictureCase{"grey_trns.png", 4, 4, 2, 1, {77, 77, 77, 0}, 0},
        PictureCase{"grey_trns.png", 4, 4, 3, 2, {140, 140, 140, 255}, 0},
        PictureCase{"palette_trns.png", 4, 4, 0, 3, {0, 0, 0, 0}, 0},
        PictureCase{"palette_trns.png", 4, 4, 2, 3, {0, 0, 255, 255}, 0},
        // The 32x32 PNG entry is larger than the 16x16 BMP entry.
        PictureCase{"png_entry_largest.ico", 32, 32, 10, 10, {20, 120, 220, 255}, 0},
        PictureCase{"png_entry_largest.ico", 32, 32, 1, 1, {0, 0, 0, 0}, 0},
        // The 24x24 BMP entry (24 bits and a mask) is larger than the PNG one.
        PictureCase{"bmp_entry_largest.ico", 24, 24, 5, 10, {200, 100, 50, 255}, 0},
        PictureCase{"bmp_entry_largest.ico", 24, 24, 5, 1, {0, 0, 0, 0}, 0},
        PictureCase{"picture.bmp", 5, 3, 3, 2, {90, 60, 30, 255}, 0},
        PictureCase{"picture.bmp", 5, 3, 4, 0, {200, 0, 255, 255}, 0},
        PictureCase{"transparent.gif", 6, 4, 2, 1, {0, 0, 0, 0}, 0},
        PictureCase{"transparent.gif", 6, 4, 0, 0, {255, 128, 0, 255}, 0},
        PictureCase{"picture.jpg", 16, 16, 2, 5, {30, 60, 200, 255}, 4},
        PictureCase{"picture.jpg", 16, 16, 13, 10, {220, 210, 20, 255}, 4},
        PictureCase{"picture.webp", 6, 4, 2, 1, {0, 0, 0, 0}, 0},
        PictureCase{"picture.webp", 6, 4, 5, 3, {255, 128, 0, 255}, 0},
        PictureCase{"picture.tif", 6, 4, 2, 1, {0, 0, 0, 0}, 0},
        PictureCase{"picture.tif", 6, 4, 4, 2, {255, 128, 0, 255}, 0}),
    [](const auto& info) {
      std::string name = info.param.file;
      // GoogleTest accepts only letters, digits and underscores in these names, so the dot has to
      // go: rgba.png at pixel (1,1) becomes rgba_png_1_1. The coordinates keep the two cases of
      // one file apart, since duplicate names are refused.
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name + "_" + std::to_string(info.param.x) + "_" + std::to_string(info.param.y);
    });

class PictureFolder : public ::testing::Test {
 protected:
  // Must stay declared before dir_, whose initialiser calls folder_.path(); members are built in
  // declaration order.
  folio::testing::TempDir folder_{"folio-picture"};
  const fs::path dir_ = folder_.path();
};

using OpenPictureFailure = PictureFolder;

TEST_F(OpenPictureFailure, MissingDamagedAndForeignFilesRaise) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before open_picture reads it.
  std::ofstream(dir_ / "notes.png") << "these are words, not a picture\n";
  // Four ways to fail: no file, a broken picture, text under a picture's extension, and a folder
  // in place of a file.
  const fs::path cases[] = {dir_ / "missing.png", kPictureFixtures / "damaged.png", dir_ / "notes.png", dir_};
  for (const fs::path& path : cases) {
    try {
      folio::image::open_picture(path);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining paths are still tried.
      ADD_FAILURE() << path << " opened";
    } catch (const ImageError& e) {
      // The message has to name the path, so that a user can tell which file failed.
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
}

TEST(ReadableExtensions, AreLowerCaseWithTheDotAndCoverTheUsualFormats) {
  const auto extensions = folio::image::readable_extensions();
  EXPECT_TRUE(std::is_sorted(extensions.begin(), extensions.end()));
  for (const char* wanted : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".ico", ".webp", ".tif", ".tiff"}) {
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), wanted), extensions.end()) << wanted;
  }
  for (const auto& ext : extensions) {
    // A dot and at least one character. ASSERT leaves the test here, before the first character of
    // an empty entry is looked at.
    ASSERT_GE(ext.size(), 2u);
    EXPECT_EQ(ext[0], '.');
    // Taking unsigned char matters: std::isupper is undefined for negative values other than EOF,
    // which a plain char may hold.
    EXPECT_TRUE(std::none_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isupper(c); })) << ext;
  }
}

using EveryExtension = PictureFolder;

// Every extension the layer lists opens a picture of that format saved under it.
TEST_F(EveryExtension, OpensAFixtureOfItsFormat) {
  // Extensions that are other spellings of one format share a fixture. An extension newly listed
  // by readable_extensions() needs an entry here, or the test fails.
  const std::map<std::string, std::string> fixture_of = {
      {".png", "rgba.png"},      {".jpg", "picture.jpg"},  {".jpeg", "picture.jpg"}, {".jpe", "picture.jpg"},
      {".jfif", "picture.jpg"},  {".gif", "transparent.gif"}, {".webp", "picture.webp"}, {".tif", "picture.tif"},
      {".tiff", "picture.tif"},  {".bmp", "picture.bmp"},  {".ico", "png_entry_largest.ico"}};
  for (const auto& ext : folio::image::readable_extensions()) {
    const auto found = fixture_of.find(ext);
    // Has to be an ASSERT, because found->second below must not be read through the end iterator.
    ASSERT_NE(found, fixture_of.end()) << "no fixture for the listed extension " << ext;
    const fs::path copy = dir_ / ("sample" + ext);
    fs::copy_file(kPictureFixtures / found->second, copy, fs::copy_options::overwrite_existing);
    const Picture picture = folio::image::open_picture(copy);
    EXPECT_FALSE(picture.empty()) << ext;
  }
}

// Builds a picture of one colour from four bytes a pixel in the order r, g, b, a; 2x2 gives 16
// bytes.
Picture solid(int width, int height, Picture::Rgba colour) {
  // The cast comes first so that the whole product is computed in std::size_t and not in int.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    bytes[i] = colour.r;
    bytes[i + 1] = colour.g;
    bytes[i + 2] = colour.b;
    bytes[i + 3] = colour.a;
  }
  return Picture(width, height, std::move(bytes));
}

TEST(Resize, GivesExactlyTheAskedSizeInBothDirections) {
  const Picture wide = folio::image::open_picture(kPictureFixtures / "wide.png");
  // No single aspect ratio fits both 230x230 and 17x333, so a resize that kept the proportions of
  // the source would fail here.
  const std::pair<int, int> sizes[] = {{230, 230}, {1, 1}, {400, 100}, {401, 99}, {1280, 800}, {17, 333}};
  for (auto [w, h] : sizes) {
    const Picture out = folio::image::resize(wide, w, h);
    EXPECT_EQ(out.width(), w);
    EXPECT_EQ(out.height(), h);
  }
}

TEST(Resize, KeepsFlatColoursAndGradientsAndLetsNoColourBleedFromTransparentPixels) {
  // A flat colour stays itself, shrunk or enlarged.
  for (auto [w, h] : {std::pair{3, 50}, std::pair{40, 7}}) {
    // From 10x10, 3x50 shrinks the width and enlarges the height, and 40x7 does the reverse, so
    // both directions are mixed in one call.
    const Picture out = folio::image::resize(solid(10, 10, {12, 34, 56, 255}), w, h);
    EXPECT_EQ(out.pixel(w / 2, h / 2), (Picture::Rgba{12, 34, 56, 255}));
    EXPECT_TRUE(out.opaque());
  }
  // The horizontal ramp of wide.png keeps running left to right when squeezed.
  const Picture squeezed = folio::image::resize(folio::image::open_picture(kPictureFixtures / "wide.png"), 100, 230);
  EXPECT_LT(squeezed.pixel(10, 100).r, squeezed.pixel(50, 100).r);
  EXPECT_LT(squeezed.pixel(50, 100).r, squeezed.pixel(90, 100).r);

  // Half transparent black, half opaque white: the white half stays pure
  // white next to the edge (no dark fringe), the other half stays clear.
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Columns 0 to 3 are clear black and columns 4 to 7 opaque white, in every row.
      if (x < 4) bytes.insert(bytes.end(), {0, 0, 0, 0});
      else bytes.insert(bytes.end(), {255, 255, 255, 255});
    }
  }
  const Picture half(8, 8, std::move(bytes));
  for (auto [w, h] : {std::pair{4, 4}, std::pair{32, 32}}) {
    const Picture out = folio::image::resize(half, w, h);
    // Column w / 2 is the first one on the white side: 2 of 4 when shrunk, 16 of 32 when enlarged.
    // If colours were averaged without weighing them by alpha, the hidden black would darken this
    // pixel.
    const Picture::Rgba near_edge = out.pixel(w / 2, h / 2);
    EXPECT_GE(near_edge.r, 250) << w;
    EXPECT_EQ(out.pixel(0, 0).a, 0) << w;
    EXPECT_EQ(out.pixel(w - 1, 0), (Picture::Rgba{255, 255, 255, 255})) << w;
  }
}

TEST(Resize, OpenResizedGivesWhatOpeningAndResizingGive) {
  for (const char* file : {"wide.png", "rgba.png", "png_entry_largest.ico", "grey_trns.png"}) {
    for (auto [w, h] : {std::pair{230, 230}, std::pair{3, 2}}) {
      // The one-call route may take a different path inside, but must match the two separate steps
      // byte for byte, with no tolerance.
      const Picture direct = folio::image::open_resized(kPictureFixtures / file, w, h);
      const Picture stepwise = folio::image::resize(folio::image::open_picture(kPictureFixtures / file), w, h);
      // std::equal below takes its length from the direct picture alone, so that picture's size is
      // settled first.
      ASSERT_EQ(direct.width(), w);
      ASSERT_EQ(direct.height(), h);
      EXPECT_TRUE(std::equal(direct.rgba().begin(), direct.rgba().end(), stepwise.rgba().begin())) << file;
    }
  }
  EXPECT_THROW(folio::image::open_resized(kPictureFixtures / "damaged.png", 5, 5), ImageError);
  EXPECT_THROW(folio::image::open_resized(kPictureFixtures / "rgba.png", 0, 5), ImageError);
}

TEST(Resize, RefusesSizesBelowOne) {
  const Picture p = solid(2, 2, {0, 0, 0, 255});
  EXPECT_THROW(folio::image::resize(p, 0, 5), ImageError);
  EXPECT_THROW(folio::image::resize(p, 5, -1), ImageError);
  // The target size is valid here; it is the empty source that must be refused.
  EXPECT_THROW(folio::image::resize(Picture(), 5, 5), ImageError);
}

}  // namespace
