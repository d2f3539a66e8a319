// What the image library is let read of a file and what its loader will
// hold, read from the file's headers: the format from the first bytes, the
// first page or frame only, and the memory of the formats whose decoders
// hold a whole frame.
#include "image/formats.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/picture.h"
#include "support/config_files.h"
#include "support/heavy_pictures.h"
#include "support/picture_bytes.h"

namespace folio::image::detail {
namespace {

namespace fs = std::filesystem;
using folio::testing::read_bytes;
using folio::testing::TempDir;
using folio::testing::write_bytes;

const fs::path kFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The plan of `bytes` written as a file, and what the library would read of it.
struct Planned {
  LoadPlan plan;
  std::string seen;
};
Planned plan_of(const std::string& bytes) {
  TempDir dir;
  const fs::path path = dir.path() / "picture";
  write_bytes(path, bytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  Planned out;
  try {
    out.plan = plan_load(fd, bytes.size(), format_of(bytes_of(bytes)));
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (out.plan.view.empty()) out.seen = bytes;
  for (const Piece& piece : out.plan.view) {
    out.seen += piece.bytes.empty() ? bytes.substr(piece.offset, piece.length)
                                    : std::string(piece.bytes.begin(), piece.bytes.end());
  }
  return out;
}

TEST(PictureFormats, AreToldFromTheirFirstBytesOnly) {
  const std::pair<const char*, Format> cases[] = {
      {"rgba.png", Format::png},      {"picture.jpg", Format::jpeg},         {"transparent.gif", Format::gif},
      {"picture.webp", Format::webp}, {"picture.tif", Format::tiff},         {"picture.bmp", Format::bmp},
      {"png_entry_largest.ico", Format::icon}, {"bmp_entry_largest.ico", Format::icon},
  };
  for (const auto& [name, format] : cases) {
    EXPECT_EQ(format_of(bytes_of(read_bytes(kFixtures / name).substr(0, 32))), format) << name;
  }
  for (const std::string& other : {std::string("%PDF-1.4\n"), std::string("<svg xmlns="), std::string("2 2\n1 2\n"),
                                   std::string(32, '\0'), std::string()}) {
    EXPECT_EQ(format_of(bytes_of(other)), Format::other) << other;
  }
}

// The library is let read the first page or frame only: a TIFF file whose
// first directory names no next one, a GIF that ends after its first frame,
// an animation cut after its first frame with its RIFF size told anew.
TEST(PictureFormats, TheLibraryIsGivenTheFirstPageOrFrameOnly) {
  // Three pages: the first directory's link to the next one reads 0.
  const std::string pages = folio::testing::heavy_tiff_pages(3);
  const Planned tiff = plan_of(pages);
  const std::size_t first_next = 10 + 2 + 9 * 12;
  ASSERT_EQ(tiff.seen.size(), pages.size());
  EXPECT_EQ(tiff.seen.substr(first_next, 4), std::string(4, '\0'));
  EXPECT_NE(pages.substr(first_next, 4), std::string(4, '\0'));
  EXPECT_EQ(tiff.seen.substr(0, first_next), pages.substr(0, first_next));
  // One page alone is read as it is.
  EXPECT_TRUE(plan_of(folio::testing::heavy_tiff_pages(1)).plan.view.empty());

  // Two frames: the file up to the end of the first, then the trailer.
  const std::string one = folio::testing::heavy_gif(4, 4);
  const std::string frame = one.substr(19, one.size() - 20);  // from the descriptor to the trailer
  const Planned gif = plan_of(one.substr(0, one.size() - 1) + frame + ";");
  EXPECT_EQ(gif.seen, one);
  EXPECT_EQ(gif.plan.width, 4u);

  // An animation of two frames is cut after the first.
  const auto le = [](std::uint32_t v, int size) { return folio::testing::little_endian(v, size); };
  const std::string vp8l = folio::testing::heavy_webp_lossless(2, 2).substr(12);
  const std::string anmf_body = le(0, 3) + le(0, 3) + le(1, 3) + le(1, 3) + le(100, 3) + std::string(1, '\0') + vp8l;
  const std::string anmf = "ANMF" + le(static_cast<std::uint32_t>(anmf_body.size()), 4) + anmf_body;
  const std::string head = "WEBPVP8X" + le(10, 4) + std::string("\x02\0\0\0", 4) + le(1, 3) + le(1, 3) + "ANIM" +
                           le(6, 4) + std::string(6, '\0');
  const std::string two = "RIFF" + le(static_cast<std::uint32_t>(head.size() + 2 * anmf.size()), 4) + head + anmf + anmf;
  const Planned webp = plan_of(two);
  EXPECT_EQ(webp.seen, "RIFF" + le(static_cast<std::uint32_t>(head.size() + anmf.size()), 4) + head + anmf);
  EXPECT_EQ(webp.plan.width, 2u);
  EXPECT_EQ(webp.plan.height, 2u);
}

// What a loader holds: a baseline JPEG a few rows, a progressive one its
// coefficients (two bytes for each of the 64 of every block of every
// component); a lossy WebP its data, a lossless one its frame; strips a few
// rows, tiles a row of them. A file above kDecodeBytes is refused as too
// large, with the limit of pixels of its kind.
TEST(PictureFormats, WhatTheLoaderHoldsIsReadFromTheHeaders) {
  const LoadPlan baseline = plan_of(read_bytes(kFixtures / "picture.jpg")).plan;
  EXPECT_EQ(baseline.width, 16u);
  EXPECT_EQ(baseline.held, kLibraryRows * 16 * 3);
  const LoadPlan progressive = plan_of(folio::testing::heavy_jpeg_progressive(1024, 1024)).plan;
  EXPECT_EQ(progressive.held, kLibraryRows * 1024 * 3 + 3u * 1024 * 1024 * 2);

  EXPECT_EQ(plan_of(folio::testing::heavy_tiff_pages(1)).plan.held, kLibraryRows * 1 * 1);
  EXPECT_EQ(plan_of(folio::testing::heavy_tiff_tiles(1024, 1024, 1024)).plan.held,
            kLibraryRows * 1024 * 3 + 3u * 1024 * 1024 * 3);
  const LoadPlan lossless = plan_of(folio::testing::heavy_webp_lossless(1000, 1000)).plan;
  EXPECT_TRUE(lossless.scalable);
  EXPECT_GE(lossless.held, 1000u * 1000 * 4);

  const std::pair<const char*, std::string> refused[] = {
      {"lossless", folio::testing::heavy_webp_lossless(16383, 16383)},
      {"gif", folio::testing::heavy_gif_screen(16384, 16384)},
      {"progressive", folio::testing::heavy_jpeg_progressive(12288, 12288)},
      {"tiles", folio::testing::heavy_tiff_tiles(16384, 16384, 4096)},
  };
  for (const auto& [name, bytes] : refused) {
    try {
      plan_of(bytes);
      ADD_FAILURE() << name << " planned";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.fault(), ImageFault::too_large) << name;
      EXPECT_LT(e.pixel_limit(), e.declared_width() * e.declared_height()) << name;
    }
  }
}

// Of a JPEG file's APPn and COM segments, wherever they stand, the loader
// is given only those the decoder reads itself (the first JFIF and Adobe
// segments) and the parts of an ICC profile (the first of each number),
// which are counted; nothing after the end of the picture.
TEST(PictureFormats, AJpegsLoaderIsGivenOnlyTheSegmentsThatMakeItsPicture) {
  const auto segment = [](int marker, const std::string& payload) {
    std::string length(2, '\0');
    folio::testing::put_big_endian(length, 0, static_cast<std::uint32_t>(payload.size() + 2), 2);
    return std::string("\xff", 1) + static_cast<char>(marker) + length + payload;
  };
  const auto icc = [&](int part, char fill) {
    return segment(0xe2, std::string("ICC_PROFILE\0", 12) + static_cast<char>(part) + '\2' + std::string(100, fill));
  };
  const std::string jpeg = read_bytes(kFixtures / "picture.jpg");
  ASSERT_EQ(jpeg.substr(2, 2), "\xff\xe0");
  const std::size_t after_jfif = 4 + (static_cast<std::uint8_t>(jpeg[4]) << 8 | static_cast<std::uint8_t>(jpeg[5]));
  const std::string jfif = jpeg.substr(2, after_jfif - 2);
  const std::string adobe = segment(0xee, std::string("Adobe\0\x64\0\0\0\0\x01", 12));
  const std::string file = jpeg.substr(0, after_jfif) + segment(0xe0, "JFXX second") +
                           segment(0xe1, std::string("Exif\0\0", 6) + std::string(1000, 'e')) + icc(1, 'a') +
                           icc(1, 'b') + segment(0xe2, std::string("MPF\0", 4) + "index") + icc(2, 'c') + adobe +
                           segment(0xee, "Adobe again") + segment(0xfe, "a comment") + segment(0xed, "Photoshop 3.0") +
                           jpeg.substr(after_jfif) + "trailing bytes";
  const Planned planned = plan_of(file);
  EXPECT_EQ(planned.seen, jpeg.substr(0, 2) + jfif + icc(1, 'a') + icc(2, 'c') + adobe + jpeg.substr(after_jfif));
  EXPECT_EQ(planned.plan.held, kLibraryRows * 16 * 3);
  // A plain file is read as it is.
  EXPECT_TRUE(plan_of(jpeg).plan.view.empty());
}

TEST(PictureFormats, CutOrDamagedHeadersAreDamaged) {
  const std::string cases[] = {
      read_bytes(kFixtures / "picture.jpg").substr(0, 20),
      read_bytes(kFixtures / "transparent.gif").substr(0, 15),
      std::string("RIFF\x10\0\0\0WEBPXXXX\0\0\0\0", 20),
      std::string("II*\0\xff\xff\xff\x0f", 8),
  };
  for (const std::string& bytes : cases) {
    try {
      plan_of(bytes);
      ADD_FAILURE() << "planned";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.fault(), ImageFault::damaged) << e.what();
    }
  }
}

}  // namespace
}  // namespace folio::image::detail
