// What a loader keeps beside a picture's pixels: metadata the program does
// not use (a JPEG's APPn and COM segments, a WebP's profile and metadata
// chunks, a GIF's comments) is kept from the loaders, what they still keep
// (a TIFF file's fields, a colour profile) is counted, an icon is taken
// apart here and never read whole, and a JPEG file of more scans than
// encoders write is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/formats.h"
#include "image/picture.h"
#include "support/allocation_watch.h"
#include "support/config_files.h"
#include "support/heavy_pictures.h"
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
namespace picture_metadata {
namespace {

const fs::path kFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";
constexpr std::int64_t MiB = 1 << 20;

std::string le(std::uint32_t value, int size) { return folio::testing::little_endian(value, size); }

std::string be(std::uint32_t value, int size) {
  std::string out(static_cast<std::size_t>(size), '\0');
  folio::testing::put_big_endian(out, 0, value, size);
  return out;
}

// A JPEG segment of `marker` carrying `payload`.
std::string segment(int marker, const std::string& payload) {
  return std::string("\xff", 1) + static_cast<char>(marker) + be(static_cast<std::uint32_t>(payload.size() + 2), 2) +
         payload;
}

// `count` segments of 64 KiB of the metadata kinds a camera or an editor
// writes: EXIF and XMP (APP1), a multi-picture index (APP2), Photoshop's
// (APP13), comments.
std::string metadata_segments(int count) {
  const std::string kinds[] = {std::string("Exif\0\0", 6), std::string("http://ns.adobe.com/xap/1.0/\0", 29),
                               std::string("MPF\0", 4), std::string("Photoshop 3.0\0", 14), "made by hand"};
  const int markers[] = {0xe1, 0xe1, 0xe2, 0xed, 0xfe};
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string& kind = kinds[i % 5];
    out += segment(markers[i % 5], kind + std::string(65533 - kind.size(), static_cast<char>('a' + i % 26)));
  }
  return out;
}

// `jpeg` with `inserted` put in before its byte `at`.
std::string inserted(const std::string& jpeg, std::size_t at, const std::string& bytes) {
  return jpeg.substr(0, at) + bytes + jpeg.substr(at);
}

// Where the first AC scan (the fourth marker of SOS) of a progressive file
// of heavy_jpeg_progressive() begins.
std::size_t second_scan(const std::string& jpeg) {
  const std::size_t first = jpeg.find("\xff\xda", 0, 2);
  return jpeg.find("\xff\xda", first + 2, 2);
}

// A RIFF chunk.
std::string chunk(const std::string& fourcc, const std::string& data) {
  return fourcc + le(static_cast<std::uint32_t>(data.size()), 4) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}

// A WebP in the extended layout: the picture `image` (its VP8L chunk) of
// width x height with the chunks `before` and `after` it; the header's
// flags name the profile and metadata chunks.
std::string extended_webp(int width, int height, const std::string& image, const std::string& before,
                          const std::string& after, std::uint8_t flags) {
  const std::string vp8x = chunk("VP8X", std::string(1, static_cast<char>(flags)) + std::string(3, '\0') +
                                             le(static_cast<std::uint32_t>(width - 1), 3) +
                                             le(static_cast<std::uint32_t>(height - 1), 3));
  const std::string body = "WEBP" + vp8x + before + image + after;
  return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// The GIF fixture with a comment of `size` bytes before its frame.
std::string gif_with_comment(std::size_t size) {
  const std::string gif = read_bytes(kFixtures / "transparent.gif");
  std::string comment("\x21\xfe", 2);
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min<std::size_t>(255, left);
    comment += static_cast<char>(n) + std::string(n, 'c');
    left -= n;
  }
  comment += '\0';
  const std::size_t frame = gif.find(',');
  return gif.substr(0, frame) + comment + gif.substr(frame);
}

void expect_same_pixels(const Picture& got, const Picture& expected) {
  ASSERT_EQ(got.width(), expected.width());
  ASSERT_EQ(got.height(), expected.height());
  EXPECT_TRUE(std::equal(got.rgba().begin(), got.rgba().end(), expected.rgba().begin()));
}

struct Carrier {
  const char* name;
  std::function<std::string()> bytes;
  // The same picture without what its loader is not given.
  std::function<std::string()> plain;
};

// Metadata that changes no pixel is kept from the loader, wherever it
// stands in the file: each file opens to the pixels of the same picture
// without it, and takes what that picture takes (where the loaders would
// keep its 20 MiB of metadata once or more).
TEST(PictureMetadata, WhatChangesNoPixelIsKeptFromTheLoader) {
  folio::image::init_library();
  const std::string jpeg = read_bytes(kFixtures / "picture.jpg");
  const std::size_t after_jfif = 4 + (static_cast<std::uint8_t>(jpeg[4]) << 8 | static_cast<std::uint8_t>(jpeg[5]));
  const std::string progressive = folio::testing::heavy_jpeg_progressive(1024, 1024);
  const std::string image = folio::testing::heavy_webp_lossless(64, 64).substr(12);
  const std::string profile(20 * MiB / 2, 'p');
  const std::string exif(20 * MiB / 2, 'e');
  const std::vector<Carrier> carriers = {
      {"segments.jpg", [&] { return inserted(jpeg, after_jfif, metadata_segments(320)); }, [&] { return jpeg; }},
      // Between the scans of a progressive file, and after its end.
      {"between_scans.jpg",
       [&] { return inserted(progressive, second_scan(progressive), metadata_segments(320)) + metadata_segments(4); },
       [&] { return progressive; }},
      {"chunks.webp",
       [&] { return extended_webp(64, 64, image, chunk("ICCP", profile), chunk("EXIF", exif) + chunk("XMP ", exif), 0x2c); },
       [&] { return extended_webp(64, 64, image, "", "", 0); }},
      {"comment.gif", [&] { return gif_with_comment(20 * MiB); },
       [&] { return read_bytes(kFixtures / "transparent.gif"); }},
  };
  TempDir dir;
  for (const Carrier& c : carriers) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    const fs::path plain = dir.path() / (std::string("plain_") + c.name);
    write_bytes(path, c.bytes());
    write_bytes(plain, c.plain());
    std::int64_t plain_peak = 0;
    const Picture expected = [&] {
      AllocationWatch watch;
      Picture picture = folio::image::open_resized(plain, 300, 200);
      plain_peak = watch.peak();
      return picture;
    }();
    AllocationWatch watch;
    const Picture got = folio::image::open_resized(path, 300, 200);
    if (AllocationWatch::available()) {
      EXPECT_LT(watch.peak(), plain_peak + MiB) << watch.peak() << " where the plain picture takes " << plain_peak;
    }
    expect_same_pixels(got, expected);
    expect_same_pixels(folio::image::open_picture(path), folio::image::open_picture(plain));
  }
}

// A grey 1 x 1 TIFF file whose first directory has a field of XMP metadata
// of `size` bytes.
std::string tiff_with_xmp(std::uint32_t size) {
  struct Field {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  const std::uint32_t directory = 8;
  const std::uint32_t fields_count = 10;
  const std::uint32_t data_at = directory + 2 + fields_count * 12 + 4;
  const std::uint32_t xmp_at = data_at + 2;
  const Field fields[] = {{256, 3, 1, 1},    {257, 3, 1, 1},    {258, 3, 1, 8},      {259, 3, 1, 1},
                          {262, 3, 1, 1},    {273, 4, 1, data_at}, {277, 3, 1, 1},   {278, 3, 1, 1},
                          {279, 4, 1, 1},    {700, 1, size, xmp_at}};
  std::string out = std::string("II*\0", 4) + le(directory, 4) + le(fields_count, 2);
  for (const Field& f : fields) {
    out += le(f.tag, 2) + le(f.type, 2) + le(f.count, 4) + (f.type == 3 ? le(f.value, 2) + le(0, 2) : le(f.value, 4));
  }
  out += le(0, 4);
  out += std::string("\x80\0", 2);  // the pixel, and a byte of padding
  return out + std::string(size, 'x');
}

// A 16 x 16 bitmap file with a version 5 info header that embeds a colour
// profile of `size` bytes.
std::string bitmap_with_profile(std::uint32_t size) {
  const std::uint32_t info = 124;
  const std::string pixels(16 * 16 * 4, '\x40');
  std::string header = le(info, 4) + le(16, 4) + le(16, 4) + le(1, 2) + le(32, 2) + le(0, 4) +
                       le(static_cast<std::uint32_t>(pixels.size()), 4) + le(2835, 4) + le(2835, 4) + le(0, 4) +
                       le(0, 4) + le(0x00ff0000, 4) + le(0x0000ff00, 4) + le(0x000000ff, 4) + le(0xff000000, 4) +
                       le(0x4d424544, 4) /* an embedded profile */ + std::string(36 + 12, '\0') + le(4, 4) +
                       le(info + static_cast<std::uint32_t>(pixels.size()), 4) + le(size, 4) + le(0, 4);
  const std::uint32_t at = 14 + info;
  const std::string body = header + pixels + std::string(size, 'p');
  return "BM" + le(14 + static_cast<std::uint32_t>(body.size()), 4) + le(0, 4) + le(at, 4) + body;
}

// The JPEG fixture with an ICC profile of `parts` parts of 64 KiB.
std::string jpeg_with_profile(int parts) {
  const std::string jpeg = read_bytes(kFixtures / "picture.jpg");
  std::string profile;
  for (int i = 1; i <= parts; ++i) {
    profile += segment(0xe2, std::string("ICC_PROFILE\0", 12) + static_cast<char>(i) + static_cast<char>(parts) +
                                 std::string(65533 - 14, 'p'));
  }
  return inserted(jpeg, 2, profile);
}

struct Kept {
  const char* name;
  std::function<std::string(std::uint32_t)> bytes;  // with metadata of about that many bytes
};

// What a loader still keeps beside the pixels (a TIFF file's fields, a
// bitmap's colour profile, a JPEG file's) is counted: a file whose
// metadata the budget holds opens within what was counted for it, one whose
// metadata it does not hold is refused from its headers, with no memory
// taken for it, saying so.
TEST(PictureMetadata, WhatALoaderStillKeepsIsCounted) {
  folio::image::init_library();
  const std::int64_t copies = folio::image::detail::kMetadataCopies;
  const std::vector<Kept> kinds = {
      {"xmp.tif", tiff_with_xmp},
      {"profile.bmp", bitmap_with_profile},
      {"profile.jpg", [](std::uint32_t size) { return jpeg_with_profile(static_cast<int>(size / 65536)); }},
  };
  TempDir dir;
  for (const Kept& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const fs::path small = dir.path() / (std::string("small_") + kind.name);
    write_bytes(small, kind.bytes(8 * MiB));
    {
      AllocationWatch watch;
      const Picture picture = folio::image::open_picture(small);
      EXPECT_GT(picture.width(), 0);
      if (AllocationWatch::available()) {
        EXPECT_LT(watch.peak(), copies * 8 * MiB) << watch.peak();
      }
    }
    // A JPEG file's profile has at most 255 parts: the budget holds it.
    if (std::string(kind.name) == "profile.jpg") continue;
    const fs::path large = dir.path() / (std::string("large_") + kind.name);
    write_bytes(large, kind.bytes(60 * MiB));
    for (int how = 0; how < 2; ++how) {
      AllocationWatch watch;
      try {
        if (how == 0) folio::image::open_picture(large);
        if (how == 1) folio::image::open_to_show(large, 1280, 750);
        ADD_FAILURE() << "opened";
      } catch (const ImageError& e) {
        EXPECT_EQ(e.fault(), ImageFault::too_much_metadata) << e.what();
        EXPECT_GE(e.amount(), std::uint64_t{60 * MiB}) << e.what();
        EXPECT_LT(e.amount_limit(), e.amount()) << e.what();
        EXPECT_NE(std::string(e.what()).find(large.string()), std::string::npos) << e.what();
      }
      if (AllocationWatch::available()) {
        EXPECT_LT(watch.peak(), 2 * MiB) << watch.peak();
      }
    }
  }
}

// A JPEG file of more scans than encoders write is refused before its
// loader sees it (each scan is another pass over every block); one of as
// many as are let through opens.
TEST(PictureScans, AJpegFileOfMoreScansThanEncodersWriteIsRefused) {
  folio::image::init_library();
  const int most = static_cast<int>(folio::image::kMaxJpegScans);
  TempDir dir;
  const fs::path within = dir.path() / "within.jpg";
  write_bytes(within, folio::testing::heavy_jpeg_progressive(1024, 1024, 1, most - 1));  // and the DC scan
  const Picture picture = folio::image::open_resized(within, 100, 100);
  EXPECT_EQ(picture.pixel(50, 50), (Picture::Rgba{128, 128, 128, 255}));

  const fs::path beyond = dir.path() / "beyond.jpg";
  write_bytes(beyond, folio::testing::heavy_jpeg_progressive(1024, 1024, 1, 20000));
  for (int how = 0; how < 3; ++how) {
    try {
      if (how == 0) folio::image::open_picture(beyond);
      if (how == 1) folio::image::open_resized(beyond, 1280, 750);
      if (how == 2) folio::image::open_to_show(beyond, 1280, 750);
      ADD_FAILURE() << "opened";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.fault(), ImageFault::too_many_scans) << e.what();
      EXPECT_EQ(e.amount(), folio::image::kMaxJpegScans + 1) << e.what();
      EXPECT_EQ(e.amount_limit(), folio::image::kMaxJpegScans) << e.what();
      EXPECT_NE(std::string(e.what()).find(beyond.string()), std::string::npos) << e.what();
    }
  }
}

// An icon file of `entries` (an entry of no bytes points past the end of
// the file), padded with zeros to `size` bytes.
std::string icon_of(const std::vector<std::string>& entries, std::size_t size = 0) {
  std::string directory = le(0, 2) + le(1, 2) + le(static_cast<std::uint32_t>(entries.size()), 2);
  std::string data;
  const std::size_t start = 6 + 16 * entries.size();
  for (const std::string& entry : entries) {
    const bool outside = entry.empty();
    directory += std::string(4, '\0') + le(1, 2) + le(32, 2) + le(outside ? 1000 : static_cast<std::uint32_t>(entry.size()), 4) +
                 le(outside ? 1u << 30 : static_cast<std::uint32_t>(start + data.size()), 4);
    data += entry;
  }
  std::string out = directory + data;
  if (out.size() < size) out += std::string(size - out.size(), '\0');
  return out;
}

// A PNG file of width x height, drawn.
std::string png_of(const TempDir& dir, int width, int height) {
  const fs::path path = dir.path() / "entry.png";
  folio::testing::write_png(path, width, height, 3, folio::testing::drawn_pixels(width, height, 3));
  return read_bytes(path);
}

// An icon's directory is read here, and its PNG entry from the file as it
// is decoded: the file is never read whole, however large, and no loader
// is given it whole.
TEST(PictureIcons, AnIconsPngEntryIsReadFromTheFileAsItIsDecoded) {
  folio::image::init_library();
  TempDir dir;
  const std::string png = png_of(dir, 4096, 2112);  // above the size kept whole
  write_bytes(dir.path() / "plain.png", png);
  std::int64_t plain_peak = 0;
  const Picture expected = [&] {
    AllocationWatch watch;
    Picture picture = folio::image::open_resized(dir.path() / "plain.png", 1280, 750);
    plain_peak = watch.peak();
    return picture;
  }();
  for (const std::size_t size : {std::size_t{0}, std::size_t{60} << 20, std::size_t{65} << 20}) {
    SCOPED_TRACE(size);
    const fs::path path = dir.path() / "icon.ico";
    write_bytes(path, icon_of({png}, size));
    AllocationWatch watch;
    const Picture got = folio::image::open_resized(path, 1280, 750);
    if (AllocationWatch::available()) {
      EXPECT_LT(watch.peak(), plain_peak + MiB) << watch.peak() << " where the PNG file takes " << plain_peak;
    }
    expect_same_pixels(got, expected);
  }
}

// An icon whose directory cannot be taken apart (an entry outside the
// file) is refused as damaged before anything is decoded, where a loader
// would decode the entries before it first.
TEST(PictureIcons, AnIconThatCannotBeTakenApartIsRefusedUndecoded) {
  folio::image::init_library();
  TempDir dir;
  const fs::path path = dir.path() / "bad_entry.ico";
  write_bytes(path, icon_of({png_of(dir, 2000, 2000), ""}));
  for (int how = 0; how < 3; ++how) {
    AllocationWatch watch;
    try {
      if (how == 0) folio::image::open_picture(path);
      if (how == 1) folio::image::open_resized(path, 1280, 750);
      if (how == 2) folio::image::open_to_show(path, 1280, 750);
      ADD_FAILURE() << "opened";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.fault(), ImageFault::damaged) << e.what();
      EXPECT_NE(std::string(e.what()).find("entry 1"), std::string::npos) << e.what();
    }
    if (AllocationWatch::available()) {
      EXPECT_LT(watch.peak(), 1 * MiB) << watch.peak();
    }
  }
}

// A bitmap entry goes to its loader alone: the entries before it in the
// file, which the loader would take apart first, are not given to it (here
// a damaged one, which would refuse the whole file).
TEST(PictureIcons, ABitmapEntryGoesToItsLoaderAlone) {
  folio::image::init_library();
  std::string icon = read_bytes(kFixtures / "bmp_entry_largest.ico");  // a 16 x 16 PNG, then a 24 x 24 bitmap
  const Picture expected = folio::image::open_picture(kFixtures / "bmp_entry_largest.ico");
  ASSERT_EQ(expected.width(), 24);
  const auto number = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(icon[at]) | static_cast<std::uint8_t>(icon[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(icon[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(icon[at + 3])) << 24);
  };
  const std::uint32_t size = number(6 + 8);
  const std::uint32_t offset = number(6 + 12);
  ASSERT_EQ(icon.substr(offset + 1, 3), "PNG");
  // A byte of the PNG entry's image data changed: its checksum no longer holds.
  const std::size_t data = icon.find("IDAT", offset) + 4;
  ASSERT_LT(data, offset + size);
  icon[data] = static_cast<char>(icon[data] ^ 0x55);
  TempDir dir;
  write_bytes(dir.path() / "damaged_first.ico", icon);
  expect_same_pixels(folio::image::open_picture(dir.path() / "damaged_first.ico"), expected);
}

}  // namespace
}  // namespace picture_metadata
