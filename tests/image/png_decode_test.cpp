#include "image/png_decode.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/picture.h"

namespace fs = std::filesystem;
using folio::image::detail::decode_simple_png;

namespace {

const fs::path kFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same file decoded by the image library's own PNG loader.
std::vector<std::uint8_t> library_pixels(const fs::path& path) {
  folio::image::init_library();
  const vips::VImage image = vips::VImage::pngload(path.c_str());
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  g_free(data);
  return out;
}

TEST(QuickPng, DecodesEveryRowFilterAsTheLibraryDoes) {
  for (const char* name : {"filters_rgb.png", "filters_rgba.png", "wide.png", "rgba.png"}) {
    auto bytes = read_bytes(kFixtures / name);
    const auto png = decode_simple_png(bytes.data(), bytes.size());
    ASSERT_TRUE(png.has_value()) << name;
    const auto expected = library_pixels(kFixtures / name);
    ASSERT_EQ(png->size, expected.size()) << name;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), png->pixels.get())) << name;
  }
}

TEST(QuickPng, LeavesOtherKindsToTheLibrary) {
  // Grey, palette, a transparent colour, a JPEG, and not a picture at all.
  // The bytes stay as they were, for the library to read.
  for (const char* name : {"grey_trns.png", "palette_trns.png", "picture.jpg"}) {
    const auto original = read_bytes(kFixtures / name);
    auto bytes = original;
    EXPECT_FALSE(decode_simple_png(bytes.data(), bytes.size()).has_value()) << name;
    EXPECT_EQ(bytes, original) << name;
  }
  std::uint8_t words[] = "not a picture, only some words of text";
  EXPECT_FALSE(decode_simple_png(words, sizeof words).has_value());
}

TEST(QuickPng, RefusesDamagedDataAndSkipsABadAncillaryChecksum) {
  const auto good = read_bytes(kFixtures / "filters_rgb.png");
  auto find = [&](const char* type) {
    return std::search(good.begin(), good.end(), type, type + 4) - good.begin();
  };
  // A bad checksum on the text chunk is skipped, as libpng skips it.
  auto text_crc = good;
  const std::size_t text = static_cast<std::size_t>(find("tEXt"));
  const std::size_t text_length = (std::size_t{good[text - 4]} << 24) | (std::size_t{good[text - 3]} << 16) |
                                  (std::size_t{good[text - 2]} << 8) | good[text - 1];
  text_crc[text + 4 + text_length] ^= 0xff;
  EXPECT_TRUE(decode_simple_png(text_crc.data(), text_crc.size()).has_value());

  // A changed byte of image data, a file cut short, an IHDR with a bad checksum.
  auto data = good;
  data[static_cast<std::size_t>(find("IDAT")) + 10] ^= 0x55;
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() * 2 / 3));
  auto header = good;
  header[20] ^= 0x01;
  for (std::vector<std::uint8_t>* bytes : {&data, &cut, &header}) {
    EXPECT_THROW(decode_simple_png(bytes->data(), bytes->size()), folio::image::ImageError);
  }
}

}  // namespace
