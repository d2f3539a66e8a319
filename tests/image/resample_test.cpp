#include "image/resample.h"

#include "image/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using folio::image::detail::Pixels;
using folio::image::detail::resample_lanczos3;
using folio::image::detail::RowReader;

namespace {

// A straightforward three-lobe Lanczos resampler in double precision: one
// axis at a time, every source sample within reach weighed on its own.
double lanczos3(double x) {
  x = std::abs(x);
  if (x == 0) return 1;
  if (x >= 3) return 0;
  const double pi_x = M_PI * x;
  return 3 * std::sin(pi_x) * std::sin(pi_x / 3) / (pi_x * pi_x);
}

// `in` holds `lines` lines of `size` samples of 4 channels, along the rows
// (a line is a row) or down the columns (a line is a column); the result has
// `to` samples a line.
std::vector<double> reference_axis(const std::vector<double>& in, int size, int lines, bool along_rows, int to) {
  std::vector<double> out(static_cast<std::size_t>(to) * lines * 4);
  const double scale = static_cast<double>(size) / to;
  const double stretch = std::max(scale, 1.0);
  auto at = [&](int line, int i, int c, int length) {
    return along_rows ? (static_cast<std::size_t>(line) * length + i) * 4 + c
                      : (static_cast<std::size_t>(i) * lines + line) * 4 + c;
  };
  for (int line = 0; line < lines; ++line) {
    for (int o = 0; o < to; ++o) {
      const double centre = (o + 0.5) * scale;
      double sum[4] = {0, 0, 0, 0};
      double total = 0;
      for (int i = static_cast<int>(std::floor(centre - 3 * stretch)) - 1; i <= centre + 3 * stretch; ++i) {
        const double w = lanczos3((i + 0.5 - centre) / stretch);
        const int from = std::clamp(i, 0, size - 1);
        for (int c = 0; c < 4; ++c) sum[c] += w * in[at(line, from, c, size)];
        total += w;
      }
      for (int c = 0; c < 4; ++c) out[at(line, o, c, to)] = sum[c] / total;
    }
  }
  return out;
}

struct Reference {
  std::vector<double> rgba;  // not premultiplied, not rounded
};

Reference reference(const std::vector<std::uint8_t>& bytes, int width, int height, int bands, bool opaque, int to_w,
                    int to_h) {
  std::vector<double> samples(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t p = 0; p < samples.size() / 4; ++p) {
    const std::uint8_t* s = &bytes[p * bands];
    const double alpha = (bands == 4 && !opaque) ? s[3] : 255.0;
    for (int c = 0; c < 3; ++c) samples[p * 4 + c] = s[c] * alpha / 255.0;
    samples[p * 4 + 3] = alpha;
  }
  const auto across = reference_axis(samples, width, height, true, to_w);
  const auto both = reference_axis(across, height, to_w, false, to_h);
  Reference out;
  out.rgba.resize(both.size());
  for (std::size_t p = 0; p < both.size() / 4; ++p) {
    const double alpha = std::clamp(both[p * 4 + 3], 0.0, 255.0);
    for (int c = 0; c < 3; ++c) out.rgba[p * 4 + c] = alpha > 0 ? both[p * 4 + c] * 255.0 / alpha : 0.0;
    out.rgba[p * 4 + 3] = alpha;
  }
  return out;
}

// Random pixels; with alpha, a third of them clear (with colours of their
// own), a third opaque, the rest in between.
std::vector<std::uint8_t> random_pixels(int width, int height, int bands, bool opaque, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * bands);
  for (std::size_t p = 0; p < bytes.size() / bands; ++p) {
    for (int c = 0; c < 3; ++c) bytes[p * bands + c] = static_cast<std::uint8_t>(byte(random));
    if (bands == 4) {
      const int kind = byte(random) % 3;
      bytes[p * bands + 3] = static_cast<std::uint8_t>(opaque || kind == 1 ? 255 : kind == 0 ? 0 : byte(random));
    }
  }
  return bytes;
}

struct Case {
  int width, height, bands;
  bool opaque;
  int to_w, to_h;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.width << "x" << c.height << "x" << c.bands << (c.opaque ? " opaque" : "") << " -> " << c.to_w << "x"
            << c.to_h;
}

class Resample : public ::testing::TestWithParam<Case> {};

// Every channel within 1 of the reference. Colours under an alpha below 8
// are left out: there the colour is barely seen, and dividing by the alpha
// magnifies the least rounding.
TEST_P(Resample, AgreesWithADoublePrecisionReference) {
  const Case& c = GetParam();
  const auto bytes = random_pixels(c.width, c.height, c.bands, c.opaque, 1000u * c.width + c.height);
  const auto out = resample_lanczos3(Pixels{bytes.data(), c.width, c.height, c.bands, c.opaque}, c.to_w, c.to_h);
  const Reference expected = reference(bytes, c.width, c.height, c.bands, c.opaque, c.to_w, c.to_h);
  int failures = 0;
  for (std::size_t p = 0; p < static_cast<std::size_t>(c.to_w) * c.to_h && failures < 10; ++p) {
    const double alpha = expected.rgba[p * 4 + 3];
    for (int ch = 0; ch < 4; ++ch) {
      if (ch < 3 && alpha < 8) continue;
      const double want = std::clamp(expected.rgba[p * 4 + ch], 0.0, 255.0);
      const int got = out[p * 4 + ch];
      if (std::abs(got - want) > 1.0 + 1e-9) {
        ADD_FAILURE() << "pixel " << p % c.to_w << "," << p / c.to_w << " channel " << ch << ": " << got
                      << ", expected " << want;
        ++failures;
      }
    }
    if (c.opaque || c.bands == 3) {
      EXPECT_EQ(out[p * 4 + 3], 255);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Resample,
    ::testing::Values(
        Case{37, 23, 4, false, 11, 7},      // both axes reduced
        Case{37, 23, 4, false, 80, 51},     // both enlarged
        Case{37, 23, 4, false, 5, 61},      // one axis reduced, the other enlarged
        Case{9, 13, 3, true, 40, 4},        // RGB
        Case{31, 17, 4, true, 12, 17},      // opaque RGBA, one axis kept
        Case{1, 1, 4, false, 7, 5},         // 1 -> N
        Case{5, 9, 4, false, 1, 1},         // N -> 1
        Case{4000, 2, 4, false, 3, 1},      // factors beyond the kernel's usual reach
        Case{2, 4000, 3, true, 1, 3},
        Case{300, 200, 4, false, 4, 2},
        Case{3, 600, 4, false, 2, 20},      // wide windows that share few source rows
        Case{1200, 800, 4, false, 500, 300},  // large enough to be shared out among threads
        Case{640, 480, 3, true, 1280, 960}),
    [](const auto& info) {
      const Case& c = info.param;
      return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + std::to_string(c.bands) +
             (c.opaque ? "_opaque" : "") + "_to_" + std::to_string(c.to_w) + "x" + std::to_string(c.to_h);
    });

TEST(ResampleSameSize, GivesBackEveryVisiblePixel) {
  for (int bands : {3, 4}) {
    const auto bytes = random_pixels(19, 11, bands, false, 7);
    const auto out = resample_lanczos3(Pixels{bytes.data(), 19, 11, bands, false}, 19, 11);
    for (std::size_t p = 0; p < 19 * 11; ++p) {
      const std::uint8_t alpha = bands == 4 ? bytes[p * 4 + 3] : 255;
      ASSERT_EQ(out[p * 4 + 3], alpha) << p;
      if (alpha == 0) continue;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(out[p * 4 + c], bytes[p * bands + c]) << p << " " << c;
    }
  }
}

TEST(ResampleArguments, AreChecked) {
  const std::uint8_t bytes[16] = {};
  EXPECT_THROW(resample_lanczos3(Pixels{bytes, 2, 2, 4, false}, 0, 1), std::invalid_argument);
  EXPECT_THROW(resample_lanczos3(Pixels{bytes, 2, 2, 2, false}, 1, 1), std::invalid_argument);
  EXPECT_THROW(resample_lanczos3(Pixels{bytes, 0, 2, 4, false}, 1, 1), std::invalid_argument);
}

// Records what a resampling hands over: the calls, their thread, and a copy
// of each run of rows taken when it is handed (so rows that changed later
// would show).
class RecordingSink : public folio::image::RowSink {
 public:
  explicit RecordingSink(int width, int height)
      : width_(width), copy(static_cast<std::size_t>(width) * height * 4), handed(height, 0) {}

  void started() override {
    ++starts;
    if (rows_calls > 0) started_late = true;
    if (std::this_thread::get_id() != caller) other_thread = true;
  }
  void rows(int first, int count, const std::uint8_t* rgba) override {
    ++rows_calls;
    if (starts != 1) started_late = true;
    if (std::this_thread::get_id() != caller) other_thread = true;
    ASSERT_GE(first, 0);
    ASSERT_GT(count, 0);
    ASSERT_LE(first + count, static_cast<int>(handed.size()));
    for (int y = first; y < first + count; ++y) ++handed[y];
    std::copy(rgba, rgba + static_cast<std::size_t>(count) * width_ * 4,
              copy.begin() + static_cast<std::ptrdiff_t>(first) * width_ * 4);
    if (throw_at_call == rows_calls) throw std::runtime_error("the sink gives up");
  }

  int width_;
  std::thread::id caller = std::this_thread::get_id();
  std::vector<std::uint8_t> copy;
  std::vector<int> handed;  // times each row was handed over
  int starts = 0;
  int rows_calls = 0;
  int throw_at_call = 0;
  bool started_late = false;
  bool other_thread = false;
};

// Handing the rows over while resampling changes none of them: small
// pictures done on the calling thread alone and large ones shared out among
// threads give the same bytes as resampling alone, every row once, started()
// before any row, all on the calling thread.
TEST(ResampleIntoASink, HandsOverEveryFinishedRowOnceOnTheCallingThread) {
  const Case cases[] = {
      {37, 23, 4, false, 11, 7},        // one part
      {1200, 800, 4, false, 500, 300},  // shared out, with transparency
      {2400, 1350, 4, true, 1280, 800},  // shared out, opaque, a wallpaper's reduction
      {300, 3000, 3, true, 700, 5},     // few rows, wide windows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    const auto bytes = random_pixels(c.width, c.height, c.bands, c.opaque, 77u + c.width);
    const Pixels source{bytes.data(), c.width, c.height, c.bands, c.opaque};
    const auto alone = resample_lanczos3(source, c.to_w, c.to_h);
    RecordingSink sink(c.to_w, c.to_h);
    const auto streamed = resample_lanczos3(source, c.to_w, c.to_h, sink);
    const std::size_t size = static_cast<std::size_t>(c.to_w) * c.to_h * 4;
    EXPECT_TRUE(std::equal(alone.get(), alone.get() + size, streamed.get()));
    EXPECT_TRUE(std::equal(alone.get(), alone.get() + size, sink.copy.begin()));
    EXPECT_EQ(std::count(sink.handed.begin(), sink.handed.end(), 1), c.to_h);
    EXPECT_EQ(sink.starts, 1);
    EXPECT_FALSE(sink.started_late);
    EXPECT_FALSE(sink.other_thread);
  }
}

// A sink that throws ends the resampling with its exception, after the
// other threads are done with the rows (a thread left running would end the
// process).
TEST(ResampleIntoASink, TheSinksExceptionGoesOn) {
  const auto bytes = random_pixels(2400, 1350, 4, true, 5);
  const Pixels source{bytes.data(), 2400, 1350, 4, true};
  RecordingSink sink(1280, 800);
  sink.throw_at_call = 1;
  EXPECT_THROW(resample_lanczos3(source, 1280, 800, sink), std::runtime_error);
  EXPECT_EQ(sink.rows_calls, 1);
}

// The rows of a picture in memory, handed out as a decoder hands them; the
// row `fail_at` cannot be decoded.
class MemoryRows : public RowReader {
 public:
  MemoryRows(const std::vector<std::uint8_t>& bytes, int width, int height, int bands, int fail_at = -1)
      : RowReader(width, height, bands), bytes_(bytes), fail_at_(fail_at) {}
  void read(std::uint8_t* out, int count) override {
    if (fail_at_ >= next_ && fail_at_ < next_ + count) throw folio::image::ImageError("a damaged row");
    std::memcpy(out, bytes_.data() + row_bytes() * next_, row_bytes() * count);
    next_ += count;
  }
  int next() const { return next_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  int fail_at_;
  std::atomic<int> next_{0};
};

// A picture read row by row, never whole, comes out as the whole picture
// does (four bands counted as not opaque): reduced, enlarged, kept at its
// width, on one thread or shared out among threads by columns.
TEST(ResampleStreamed, GivesThePixelsOfTheWholePicture) {
  const Case cases[] = {
      {37, 23, 4, false, 11, 7},       {37, 23, 3, true, 80, 51},        {1, 1, 4, false, 7, 5},
      {5, 9, 3, true, 1, 1},           {4000, 2, 4, false, 3, 1},        {2, 4000, 3, true, 1, 3},
      {3, 600, 4, false, 2, 20},       {1200, 800, 4, false, 500, 300},  {2400, 1350, 3, true, 1280, 800},
      {640, 480, 3, true, 640, 240},   {300, 3000, 3, true, 700, 5},     {900, 300, 4, false, 900, 300},
      {5000, 700, 4, false, 4990, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    const auto bytes = random_pixels(c.width, c.height, c.bands, c.opaque, 31u + c.width + c.height);
    const auto whole = resample_lanczos3(Pixels{bytes.data(), c.width, c.height, c.bands, false}, c.to_w, c.to_h);
    MemoryRows rows(bytes, c.width, c.height, c.bands);
    const auto streamed = resample_lanczos3(rows, c.to_w, c.to_h);
    EXPECT_EQ(rows.next(), c.height);
    const std::size_t size = static_cast<std::size_t>(c.to_w) * c.to_h * 4;
    EXPECT_TRUE(std::equal(whole.get(), whole.get() + size, streamed.get()));
  }
}

// A row that cannot be decoded ends the resampling with its error, after
// the threads resampling the rows before it have ended; the rows after it
// are not read.
TEST(ResampleStreamed, ADecodingErrorEndsItOnceTheThreadsAreDone) {
  for (const Case& c : {Case{2400, 1350, 4, false, 1280, 800}, Case{40, 30, 3, true, 20, 10}}) {
    const auto bytes = random_pixels(c.width, c.height, c.bands, c.opaque, 9);
    for (int fail_at : {0, c.height / 2, c.height - 1}) {
      MemoryRows rows(bytes, c.width, c.height, c.bands, fail_at);
      EXPECT_THROW(resample_lanczos3(rows, c.to_w, c.to_h), folio::image::ImageError) << fail_at;
      EXPECT_LE(rows.next(), fail_at);
    }
  }
}

}  // namespace
