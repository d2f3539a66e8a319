/*
 * Pins down the three outcomes of decode_png: pixels for a good PNG, an empty optional for a file
 * that is not a PNG, and ImageError for one that is damaged or too large. Good files are compared
 * byte for byte with what libvips decodes. Bad files are mostly made by altering the bytes of a
 * good fixture and writing the result to a temporary folder, so the fixtures stay untouched.
 */
#include "image/png_decode.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/picture.h"
#include "support/config_files.h"
#include "support/picture_bytes.h"

namespace fs = std::filesystem;
using folio::image::ImageError;
using folio::image::detail::decode_png;
using folio::testing::read_bytes;
using folio::testing::TempDir;
using folio::testing::write_bytes;

namespace {

const fs::path kPngFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

// The band count is kept beside the bytes because a length alone is ambiguous: 48 bytes may be 12
// RGBA pixels or 16 RGB ones.
struct LibraryPixels {
  int bands = 0;
  std::vector<std::uint8_t> bytes;
};

// The same file decoded by the image library's own PNG loader, as 8-bit sRGB.
LibraryPixels library_pixels(const fs::path& path) {
  folio::image::init_library();
  vips::VImage image = vips::VImage::pngload(path.c_str());
  // Converting to sRGB comes before the cast, since a plain cast clips instead of scaling: 16-bit
  // samples of 300 and 65535 would both become 255.
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  LibraryPixels out{image.bands(), {static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size}};
  // write_to_memory hands over a buffer the caller must release with g_free; the vector above
  // already holds its own copy.
  g_free(data);
  return out;
}

// A failed ASSERT leaves only this helper, so the calling loop goes on to the next fixture.
void expect_library_pixels(const fs::path& path) {
  const auto png = decode_png(path);
  ASSERT_TRUE(png.has_value()) << path;
  const LibraryPixels expected = library_pixels(path);
  EXPECT_EQ(png->bands, expected.bands) << path;
  // The sizes must agree before std::equal reads that many bytes from the decoder's buffer.
  ASSERT_EQ(png->size, expected.bytes.size()) << path;
  EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), png->pixels.get())) << path;
}

// Reads a big-endian number, as PNG stores them: bytes 0, 0, 1, 2 give 258. Going through uint8_t
// stops a char above 127 from turning negative. The caller must make sure four bytes exist from
// `at` on.
std::uint32_t be32(const std::string& bytes, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8) | static_cast<std::uint8_t>(bytes[at + 3]);
}

TEST(PngDecode, DecodesEveryRowFilterColourTypeDepthAndInterlacingAsTheLibraryDoes) {
  for (const char* name : {"filters_rgb.png", "filters_rgba.png", "wide.png", "rgba.png", "grey_trns.png",
                           "palette_trns.png", "rgb16.png", "interlaced.png"}) {
    expect_library_pixels(kPngFixtures / name);
  }
}

TEST(PngDecode, LeavesOtherFormatsToTheLibrary) {
  TempDir dir;
  write_bytes(dir.path() / "words.png", "not a picture, only some words of text");
  // Only the first four of the eight signature bytes, so the file ends before it can be recognised
  // as a PNG.
  write_bytes(dir.path() / "short.png", "\x89PNG");
  for (const fs::path& path : {kPngFixtures / "picture.jpg", dir.path() / "words.png", dir.path() / "short.png"}) {
    EXPECT_FALSE(decode_png(path).has_value()) << path;
  }
}

TEST(PngDecode, RefusesDamagedDataAndSkipsABadAncillaryChecksum) {
  TempDir dir;
  const std::string good = read_bytes(kPngFixtures / "filters_rgb.png");
  const auto good_pixels = decode_png(kPngFixtures / "filters_rgb.png");
  ASSERT_TRUE(good_pixels.has_value());

  // A bad checksum on the text chunk is skipped, as libpng skips it.
  std::string text_crc = good;
  const std::size_t text = good.find("tEXt");
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum. With `text` at the
  // type, the length sits at text - 4 and the checksum begins at text + 4 + length, so 20 bytes of
  // data put it at text + 24. Flipping all bits of a byte is sure to change it.
  text_crc[text + 4 + be32(good, text - 4)] ^= static_cast<char>(0xff);
  write_bytes(dir.path() / "text_crc.png", text_crc);
  const auto skipped = decode_png(dir.path() / "text_crc.png");
  ASSERT_TRUE(skipped.has_value());
  EXPECT_TRUE(std::equal(skipped->pixels.get(), skipped->pixels.get() + skipped->size, good_pixels->pixels.get()));

  // A changed byte of image data, a file cut short, an IHDR with a bad checksum.
  std::string data = good;
  // Ten bytes past the start of the type is the seventh byte of the compressed data; the chunk's
  // length and type stay intact.
  data[good.find("IDAT") + 10] ^= 0x55;
  std::string header = good;
  // Offset 20 follows the signature (8), length (4), type (4) and width (4), so this is the top
  // byte of the height. The stored checksum is left as it was and no longer matches.
  header[20] ^= 0x01;
  const std::pair<const char*, std::string> cases[] = {
      {"data.png", data}, {"cut.png", good.substr(0, good.size() * 2 / 3)}, {"header.png", header}};
  for (const auto& [name, bytes] : cases) {
    write_bytes(dir.path() / name, bytes);
    EXPECT_THROW(decode_png(dir.path() / name), ImageError) << name;
  }
  EXPECT_THROW(decode_png(kPngFixtures / "damaged.png"), ImageError);
}

TEST(PngDecode, RefusesPicturesAndTextBeyondTheLimits) {
  TempDir dir;
  // The header of a small picture given another size (with a right
  // checksum): a side above the limit, and too many pixels in all.
  const std::string small = read_bytes(kPngFixtures / "rgba.png");
  // The side of 1 keeps the pixel total low, leaving the side limit as the one exceeded;
  // 20000x20000 instead comes to 400 million pixels.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {folio::image::kMaxSide + 1, 1}, {1, folio::image::kMaxSide + 1}, {20000, 20000}};
  std::vector<fs::path> paths;
  for (auto [width, height] : sizes) {
    const std::string bytes = folio::testing::png_claiming(small, width, height);
    paths.push_back(dir.path() / ("size_" + std::to_string(width) + "x" + std::to_string(height) + ".png"));
    write_bytes(paths.back(), bytes);
  }
  // A compressed text chunk that inflates to 40 MiB.
  paths.push_back(kPngFixtures / "huge_text.png");
  for (const fs::path& path : paths) {
    try {
      decode_png(path);
      ADD_FAILURE() << path << " decoded";
    } catch (const ImageError& e) {
      // The wording is checked because these files could also fail as damaged: their image data is
      // still that of the small picture. Only "too large" shows that a limit stopped them.
      EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
