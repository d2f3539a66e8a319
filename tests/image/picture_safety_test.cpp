// What opening a picture file may take and read: a file whose decoder would
// hold more memory than the program may use is refused from its headers; a
// loader that can decode a picture smaller does; only the first page or
// frame of a file is read; nothing but a regular file is opened; and only
// the loader of the format a file's first bytes name ever sees it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>
#include <vips/vips8>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/picture.h"
#include "support/allocation_watch.h"
#include "support/config_files.h"
#include "support/heavy_pictures.h"
#include "support/picture_bytes.h"
#include "support/program_run.h"

namespace fs = std::filesystem;
using folio::image::ImageError;
using folio::image::ImageFault;
using folio::image::Picture;
using folio::testing::AllocationWatch;
using folio::testing::TempDir;
using folio::testing::write_bytes;
namespace picture_safety {
namespace {

const fs::path kFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

// The three ways a picture file is opened: whole, at a size, and to be
// shown at a size.
void open_each_way(const fs::path& path, int how) {
  if (how == 0) folio::image::open_picture(path);
  if (how == 1) folio::image::open_resized(path, 1280, 750);
  if (how == 2) folio::image::open_to_show(path, 1280, 750);
}

struct Heavy {
  const char* name;
  std::function<std::string()> bytes;
  std::uint64_t width, height;
  // What decoding the whole of it takes: the frame, coefficients or pixel
  // cache the format's decoder must hold, and the library's copy.
  std::uint64_t decoding_takes;
};

// Each of these files, of a few bytes to a few megabytes, declares a size
// within the pixel limit, but its decoder must hold the whole frame (or a
// whole row of large tiles), which would take hundreds of megabytes: each is
// refused from its headers as too large, naming a lower limit for its kind,
// with no memory taken for its pixels.
TEST(PictureMemory, AFileWhoseDecoderWouldHoldMoreThanThePictureMayTakeIsRefusedFromItsHeaders) {
  folio::image::init_library();
  constexpr std::uint64_t MB = 1000 * 1000;
  const std::vector<Heavy> cases = {
      {"lossless.webp", [] { return folio::testing::heavy_webp_lossless(12000, 12000); }, 12000, 12000, 1152 * MB},
      {"frame.gif", [] { return folio::testing::heavy_gif(12000, 12000); }, 12000, 12000, 1152 * MB},
      {"interlaced.png", [] { return folio::testing::heavy_png_interlaced(12000, 12000); }, 12000, 12000, 432 * MB},
      {"progressive.jpg", [] { return folio::testing::heavy_jpeg_progressive(12288, 12288); }, 12288, 12288, 906 * MB},
      {"rle.bmp", [] { return folio::testing::heavy_bmp_rle(7000, 7000); }, 7000, 7000, 540 * MB},
      {"tiles.tif", [] { return folio::testing::heavy_tiff_tiles(16384, 16384, 4096); }, 16384, 16384, 480 * MB},
  };
  TempDir dir;
  for (const Heavy& heavy : cases) {
    SCOPED_TRACE(heavy.name);
    ASSERT_LE(heavy.width * heavy.height, folio::image::kMaxPixels);
    ASSERT_GT(heavy.decoding_takes, 400 * MB);
    const fs::path path = dir.path() / heavy.name;
    write_bytes(path, heavy.bytes());
    for (int how = 0; how < 3; ++how) {
      AllocationWatch watch;
      try {
        open_each_way(path, how);
        ADD_FAILURE() << "opened " << how;
      } catch (const ImageError& e) {
        EXPECT_EQ(e.fault(), ImageFault::too_large) << e.what();
        EXPECT_EQ(e.declared_width(), heavy.width) << e.what();
        EXPECT_EQ(e.declared_height(), heavy.height) << e.what();
        EXPECT_LT(e.pixel_limit(), heavy.width * heavy.height) << e.what();
        EXPECT_GT(e.pixel_limit(), 0u) << e.what();
      }
      if (AllocationWatch::available()) {
        EXPECT_LT(watch.peak(), 8 << 20) << how;
      }
    }
  }
}

// The same kinds of file within what their decoders may hold open, and
// what that takes is bounded by kDecodeBytes (and the picture made).
TEST(PictureMemory, TheSameKindsWithinTheirLimitOpenWithinTheBound) {
  if (!AllocationWatch::available()) GTEST_SKIP() << "allocations are seen through AddressSanitizer only";
  folio::image::init_library();
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    Picture::Rgba colour;
  };
  const Picture::Rgba black{0, 0, 0, 255};
  const std::vector<Case> cases = {
      {"lossless.webp", [] { return folio::testing::heavy_webp_lossless(4096, 4096); }, black},
      {"frame.gif", [] { return folio::testing::heavy_gif(4096, 4096); }, black},
      {"interlaced.png", [] { return folio::testing::heavy_png_interlaced(4096, 4096); }, black},
      // Coefficients of 0 are the middle grey of YCbCr.
      {"progressive.jpg", [] { return folio::testing::heavy_jpeg_progressive(4096, 4096); }, {128, 128, 128, 255}},
      {"rle.bmp", [] { return folio::testing::heavy_bmp_rle(2048, 2048); }, black},
      {"tiles.tif", [] { return folio::testing::heavy_tiff_tiles(4096, 4096, 512); }, black},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    write_bytes(path, c.bytes());
    AllocationWatch watch;
    const Picture shown = folio::image::open_resized(path, 1280, 750);
    EXPECT_EQ(shown.width(), 1280);
    EXPECT_EQ(shown.pixel(640, 375), c.colour);
    EXPECT_LT(static_cast<std::uint64_t>(watch.peak()), folio::image::kDecodeBytes + (16u << 20)) << watch.peak();
  }
}

// The promise: whatever picture file is opened, the program stays within
// 400 MB. Beside what opening a picture takes, the program holds its own
// memory with the libraries it loads for pictures (its peak at start with
// the largest progressive JPEG it opens, 245 MiB by bench/wallpaper_memory.sh,
// less the 195 MiB that opening takes here: about 50 MiB), and, when the
// wallpaper is changed on a screen of 3840 x 2160, what it keeps of the one
// shown so far: the picture kept whole (at most kWholePixels pixels) and the
// picture at the screen's size with the photo drawn from it. Opening a
// picture to show it at that size may take the rest.
constexpr std::int64_t kPromise = 400'000'000;
constexpr std::int64_t kProgramOwn = std::int64_t{56} << 20;
constexpr std::int64_t kShownSoFar = 4 * (static_cast<std::int64_t>(folio::image::kWholePixels) + 2 * 3840 * 2160);
constexpr std::int64_t kOpeningMay = kPromise - kProgramOwn - kShownSoFar;

struct PromiseCase {
  const char* name;
  std::function<std::string()> bytes;
};

class PicturePromise : public ::testing::TestWithParam<std::pair<PromiseCase, PromiseCase>> {};

// Of each kind of file that must be decoded whole, a file within the
// promise (the largest that opens) opens to be shown on that screen within
// what the promise leaves, and one just beyond it (which would take more)
// is refused from its headers: the bound is the promise's, whatever the
// decoder's budget is set to.
TEST_P(PicturePromise, AFileJustInsideOpensWithinItAndOneJustOutsideIsRefused) {
  if (!AllocationWatch::available()) GTEST_SKIP() << "allocations are seen through AddressSanitizer only";
  folio::image::init_library();
  const auto& [inside, outside] = GetParam();
  TempDir dir;
  {
    SCOPED_TRACE(inside.name);
    const fs::path path = dir.path() / inside.name;
    write_bytes(path, inside.bytes());
    AllocationWatch watch;
    const folio::image::ShownPicture shown = folio::image::open_to_show(path, 3840, 2160);
    EXPECT_EQ(shown.picture.width(), 3840);
    EXPECT_LT(watch.peak(), kOpeningMay) << watch.peak();
  }
  {
    SCOPED_TRACE(outside.name);
    const fs::path path = dir.path() / outside.name;
    write_bytes(path, outside.bytes());
    AllocationWatch watch;
    try {
      folio::image::open_to_show(path, 3840, 2160);
      ADD_FAILURE() << "opened, taking " << watch.peak() << " bytes where the promise leaves " << kOpeningMay;
    } catch (const ImageError& e) {
      EXPECT_EQ(e.fault(), ImageFault::too_large) << e.what();
    }
    EXPECT_LT(watch.peak(), 8 << 20) << watch.peak();
  }
}

INSTANTIATE_TEST_SUITE_P(
    WholeFrames, PicturePromise,
    ::testing::Values(
        std::pair{PromiseCase{"progressive_inside.jpg", [] { return folio::testing::heavy_jpeg_progressive(8192, 3584); }},
                  PromiseCase{"progressive_outside.jpg", [] { return folio::testing::heavy_jpeg_progressive(8192, 4608); }}},
        std::pair{PromiseCase{"frame_inside.gif", [] { return folio::testing::heavy_gif(7680, 3840); }},
                  PromiseCase{"frame_outside.gif", [] { return folio::testing::heavy_gif(9728, 5120); }}},
        std::pair{PromiseCase{"interlaced_inside.png", [] { return folio::testing::heavy_png_interlaced(8192, 6826); }},
                  PromiseCase{"interlaced_outside.png", [] { return folio::testing::heavy_png_interlaced(8192, 9216); }}},
        std::pair{PromiseCase{"rle_inside.bmp", [] { return folio::testing::heavy_bmp_rle(3600, 3600); }},
                  PromiseCase{"rle_outside.bmp", [] { return folio::testing::heavy_bmp_rle(4800, 4800); }}},
        std::pair{PromiseCase{"lossless_inside.webp", [] { return folio::testing::heavy_webp_lossless(4352, 2176); }},
                  PromiseCase{"lossless_outside.webp", [] { return folio::testing::heavy_webp_lossless(7680, 3840); }}}),
    [](const ::testing::TestParamInfo<std::pair<PromiseCase, PromiseCase>>& info) {
      const std::string name = info.param.first.name;
      return name.substr(0, name.find('_')) + "_" + name.substr(name.find('.') + 1);
    });

// A lossy WebP too large to be kept whole is decoded at the size it is
// shown at (no smaller), not at its own: far less than its own size takes.
TEST(PictureMemory, ALossyWebPTooLargeToKeepIsDecodedNoLargerThanItIsShown) {
  if (!AllocationWatch::available()) GTEST_SKIP() << "allocations are seen through AddressSanitizer only";
  folio::image::init_library();
  TempDir dir;
  const fs::path path = dir.path() / "lossy.webp";
  const int side = 4096;
  vips::VImage grey = vips::VImage::black(side, side, vips::VImage::option()->set("bands", 3)) + 128;
  grey.cast(VIPS_FORMAT_UCHAR).webpsave(path.c_str(), vips::VImage::option()->set("Q", 50));
  AllocationWatch watch;
  const folio::image::ShownPicture shown = folio::image::open_to_show(path, 1280, 750);
  EXPECT_TRUE(shown.whole.empty());
  ASSERT_EQ(shown.picture.width(), 1280);
  ASSERT_EQ(shown.picture.height(), 750);
  const Picture::Rgba middle = shown.picture.pixel(640, 375);
  EXPECT_NEAR(middle.r, 128, 3);
  EXPECT_EQ(middle.a, 255);
  // At its own size the frame alone would take 48 MiB.
  EXPECT_LT(watch.peak(), std::int64_t{side} * side * 3) << watch.peak();
}

// Of a file of many pages or frames only the first is read: a TIFF file
// of 100,000 pages and an animation of 20,000 frames open as fast and as
// small as one page or one frame would.
TEST(PictureMemory, OnlyTheFirstPageOrFrameOfAFileIsRead) {
  folio::image::init_library();
  TempDir dir;
  const fs::path pages = dir.path() / "pages.tif";
  write_bytes(pages, folio::testing::heavy_tiff_pages(100000));
  const fs::path frames = dir.path() / "frames.webp";
  {
    // An animation of 1 x 1 lossless frames.
    std::string frame = folio::testing::heavy_webp_lossless(1, 1).substr(12);  // its VP8L chunk
    const auto le = [](std::uint32_t v, int size) { return folio::testing::little_endian(v, size); };
    const std::string anmf_body = le(0, 3) + le(0, 3) + le(0, 3) + le(0, 3) + le(100, 3) + std::string(1, '\0') + frame;
    const std::string anmf = "ANMF" + le(static_cast<std::uint32_t>(anmf_body.size()), 4) + anmf_body;
    std::string body = "WEBP" + std::string("VP8X") + le(10, 4) + std::string("\x02\0\0\0", 4) + le(0, 3) + le(0, 3) +
                       "ANIM" + le(6, 4) + std::string(6, '\0');
    for (int i = 0; i < 20000; ++i) body += anmf;
    write_bytes(frames, "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body);
  }
  for (const fs::path& path : {pages, frames}) {
    SCOPED_TRACE(path.filename().string());
    AllocationWatch watch;
    const Picture picture = folio::image::open_picture(path);
    EXPECT_EQ(picture.width(), 1);
    EXPECT_EQ(picture.height(), 1);
    if (AllocationWatch::available()) {
      EXPECT_LT(watch.peak(), 4 << 20) << watch.peak();
    }
  }
}

// Runs `open` on a thread of its own and gives its outcome: the fault it
// raised, or nothing when it neither raised nor returned within the suite's
// wait limit (then `unblock` is called, which may let it end).
std::optional<ImageFault> fault_within_limit(const std::function<void()>& open, const std::function<void()>& unblock) {
  struct Outcome {
    std::atomic<bool> done{false};
    std::optional<ImageFault> fault;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread thread([outcome, open] {
    try {
      open();
    } catch (const ImageError& e) {
      outcome->fault = e.fault();
    } catch (...) {
    }
    outcome->done = true;
  });
  if (folio::testing::wait_until([&] { return outcome->done.load(); })) {
    thread.join();
    return outcome->fault;
  }
  unblock();
  thread.detach();
  return std::nullopt;
}

// A pipe or a device at the path, named as a picture (or a link to one), is
// refused before a byte of it is read: a pipe without a writer would keep
// the reader waiting for ever, /dev/zero never ends.
TEST(PictureFiles, OnlyARegularFileIsRead) {
  folio::image::init_library();
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path fifo_link = dir.path() / "pipe_link.jpg";
  fs::create_symlink(fifo, fifo_link);
  const fs::path zero = dir.path() / "zero.png";
  fs::create_symlink("/dev/zero", zero);
  const auto release_fifo = [&] {
    // A writer that comes and goes: the reader sees the pipe end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  };
  for (const fs::path& path : {fifo, fifo_link, zero}) {
    for (int how = 0; how < 3; ++how) {
      SCOPED_TRACE(path.filename().string() + " " + std::to_string(how));
      const std::optional<ImageFault> fault = fault_within_limit([&, path, how] { open_each_way(path, how); }, release_fifo);
      ASSERT_TRUE(fault) << "still reading";
      EXPECT_EQ(*fault, ImageFault::not_a_file);
    }
  }
}

// Only the library's loader of the format that a file's first bytes name
// sees the file: a PDF page, an SVG drawing or a text of numbers is no
// picture, whatever its name; the loaders that the library's makers mark as
// unsafe for untrusted files are blocked, but for the ImageMagick loader of
// files, through which bitmaps still open.
TEST(PictureFiles, OnlyTheFormatsReadGoToTheLibraryAndItsUntrustedLoadersAreBlocked) {
  folio::image::init_library();
  TempDir dir;
  const std::string pdf =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] "
      "/Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 16384 16384] >>\nendobj\n"
      "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16384\" height=\"16384\"><rect width=\"10\" "
      "height=\"10\"/></svg>\n";
  const std::pair<const char*, std::string> others[] = {
      {"page.png", pdf}, {"drawing.png", svg}, {"numbers.jpg", "2 2\n1 2\n3 4\n"}, {"page.pdf", pdf}};
  for (const auto& [name, bytes] : others) {
    SCOPED_TRACE(name);
    write_bytes(dir.path() / name, bytes);
    AllocationWatch watch;
    try {
      folio::image::open_to_show(dir.path() / name, 1280, 750);
      ADD_FAILURE() << "opened";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.fault(), ImageFault::not_a_picture) << e.what();
    }
    if (AllocationWatch::available()) {
      EXPECT_LT(watch.peak(), 1 << 20);
    }
  }
  // The library itself refuses its untrusted loaders now, such as the PDF
  // one, and lets its own loaders of the usual formats and its ImageMagick
  // loader of files be.
  const fs::path page = dir.path() / "page.pdf";
  VipsImage* out = nullptr;
  EXPECT_NE(vips_pdfload(page.c_str(), &out, nullptr), 0);
  EXPECT_NE(std::string(vips_error_buffer()).find("blocked"), std::string::npos) << vips_error_buffer();
  vips_error_clear();
  if (out) g_object_unref(out);
  out = nullptr;
  EXPECT_EQ(vips_magickload((kFixtures / "picture.bmp").c_str(), &out, nullptr), 0) << vips_error_buffer();
  if (out) g_object_unref(out);
  out = nullptr;
  EXPECT_EQ(vips_jpegload((kFixtures / "picture.jpg").c_str(), &out, nullptr), 0) << vips_error_buffer();
  if (out) g_object_unref(out);
  vips_error_clear();
}

}  // namespace
}  // namespace picture_safety
