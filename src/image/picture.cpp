#include "image/picture.h"

#include "image/buffer.h"
#include "image/icon.h"
#include "image/library.h"
#include "image/png_decode.h"

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

namespace folio::image {

namespace {

using vips::VError;
using vips::VImage;

std::string describe(const std::filesystem::path& path, const std::string& reason) {
  std::string text = "cannot open picture \"" + path.string() + "\": " + reason;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Decoded pixels: 8-bit sRGB, 3 or 4 bands, rows without padding.
struct Decoded {
  int width = 0;
  int height = 0;
  int bands = 0;
  bool opaque = true;
  std::size_t size = 0;
  detail::Buffer pixels;

  VImage view() const {
    return VImage::new_from_memory(pixels.get(), size, width, height, bands, VIPS_FORMAT_UCHAR);
  }
};

void find_opacity(Decoded& decoded) {
  decoded.opaque = true;
  if (decoded.bands != 4) return;
  for (std::size_t i = 3; i < decoded.size; i += 4) {
    if (decoded.pixels[i] != 255) {
      decoded.opaque = false;
      return;
    }
  }
}

Decoded adopt_pixels(detail::Pixels pixels) {
  Decoded decoded;
  decoded.width = pixels.width;
  decoded.height = pixels.height;
  decoded.bands = pixels.bands;
  decoded.size = pixels.size;
  decoded.pixels = std::move(pixels.pixels);
  find_opacity(decoded);
  return decoded;
}

// Icon files are at most a few megabytes; a larger one is left to the
// library rather than read whole.
constexpr std::uintmax_t kMaxIconFile = std::uintmax_t{64} << 20;

// The bytes of an icon file, when the file begins like one and is small
// enough to be read whole.
std::optional<std::vector<std::uint8_t>> read_icon_file(const std::filesystem::path& path, std::uintmax_t size) {
  if (size > kMaxIconFile) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw ImageError("cannot read the file");
  }
  if (!detail::looks_like_icon(bytes)) return std::nullopt;
  return bytes;
}

// PNG files, and icons whose largest entry is a PNG file, are decoded here;
// everything else by the library, which is loaded for it.
Decoded decode_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) throw ImageError(describe(path, "no such file"));
  if (std::filesystem::is_directory(status)) throw ImageError(describe(path, "it is a folder"));
  try {
    if (auto png = detail::decode_png(path)) return adopt_pixels(std::move(*png));
    std::optional<int> icon_entry;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) {
      if (const auto icon = read_icon_file(path, size)) {
        if (const auto entry = detail::largest_icon_entry(*icon)) {
          if (entry->png) return adopt_pixels(detail::decode_png(entry->data));
          icon_entry = entry->index;
        }
      }
    }
    if (!detail::library_loader_for(path)) throw ImageError("not a picture in a known format");
    return adopt_pixels(detail::library_decode(path, icon_entry));
  } catch (const ImageError& e) {
    throw ImageError(describe(path, e.what()));
  }
}

// Shares a buffer of RGBA pixels as a picture.
Picture adopt(int width, int height, detail::Buffer rgba) {
  return Picture(width, height, std::shared_ptr<const std::uint8_t>(rgba.release(), detail::FreeDeleter()));
}

// Computes a 4-band uchar image into a new picture (with the library's
// threads: the pixels come from memory, not from a file).
Picture to_picture(const VImage& image) {
  if (image.bands() != 4 || image.format() != VIPS_FORMAT_UCHAR) throw ImageError("a picture needs 8-bit RGBA");
  const std::size_t size = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 4;
  detail::Buffer rgba = detail::allocate(size);
  VImage target = VImage::new_from_memory(rgba.get(), size, image.width(), image.height(), 4, VIPS_FORMAT_UCHAR);
  image.write(target);
  return adopt(image.width(), image.height(), std::move(rgba));
}

// ------------------------------------------------------------ enlarging
//
// The library reduces with a Lanczos kernel but enlarges with an interpolator
// of its own, so enlarging is done here: a separable three-lobe Lanczos
// filter over float samples, edges extended.

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double pi_x = M_PI * x;
  return 3.0 * std::sin(pi_x) * std::sin(pi_x / 3.0) / (pi_x * pi_x);
}

struct Taps {
  std::vector<int> first;        // first source index of each output sample
  std::vector<int> count;        // taps of each output sample
  std::vector<float> weights;    // `span` weights per output sample
  int span = 0;
};

Taps enlarge_taps(int in_size, int out_size) {
  Taps taps;
  taps.span = 6;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(static_cast<std::size_t>(out_size) * taps.span, 0.0f);
  const double scale = static_cast<double>(in_size) / out_size;
  for (int o = 0; o < out_size; ++o) {
    const double centre = (o + 0.5) * scale - 0.5;
    const int first = static_cast<int>(std::floor(centre)) - 2;
    double sum = 0;
    double w[6];
    for (int k = 0; k < 6; ++k) {
      w[k] = lanczos3(centre - (first + k));
      sum += w[k];
    }
    taps.first[o] = first;
    taps.count[o] = 6;
    for (int k = 0; k < 6; ++k) taps.weights[static_cast<std::size_t>(o) * 6 + k] = static_cast<float>(w[k] / sum);
  }
  return taps;
}

template <class Fn>
void parallel_rows(int rows, Fn fn) {
  const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16);
  const int chunks = std::min(threads, std::max(1, rows / 32));
  if (chunks <= 1) {
    fn(0, rows);
    return;
  }
  std::vector<std::thread> pool;
  for (int c = 0; c < chunks; ++c) {
    const int begin = rows * c / chunks;
    const int end = rows * (c + 1) / chunks;
    pool.emplace_back([&fn, begin, end] { fn(begin, end); });
  }
  for (auto& t : pool) t.join();
}

struct FloatImage {
  int width = 0, height = 0, bands = 0;
  std::vector<float> data;
  float* row(int y) { return data.data() + static_cast<std::size_t>(y) * width * bands; }
  const float* row(int y) const { return data.data() + static_cast<std::size_t>(y) * width * bands; }
};

FloatImage enlarge_horizontally(const FloatImage& in, int out_width) {
  const Taps taps = enlarge_taps(in.width, out_width);
  FloatImage out{out_width, in.height, in.bands, {}};
  out.data.resize(static_cast<std::size_t>(out.width) * out.height * out.bands);
  parallel_rows(in.height, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float* src = in.row(y);
      float* dst = out.row(y);
      for (int o = 0; o < out_width; ++o) {
        const float* w = &taps.weights[static_cast<std::size_t>(o) * taps.span];
        for (int b = 0; b < in.bands; ++b) {
          float sum = 0;
          for (int k = 0; k < taps.count[o]; ++k) {
            const int x = std::clamp(taps.first[o] + k, 0, in.width - 1);
            sum += w[k] * src[x * in.bands + b];
          }
          dst[o * in.bands + b] = sum;
        }
      }
    }
  });
  return out;
}

FloatImage enlarge_vertically(const FloatImage& in, int out_height) {
  const Taps taps = enlarge_taps(in.height, out_height);
  FloatImage out{in.width, out_height, in.bands, {}};
  out.data.resize(static_cast<std::size_t>(out.width) * out.height * out.bands);
  const int samples = in.width * in.bands;
  parallel_rows(out_height, [&](int begin, int end) {
    for (int o = begin; o < end; ++o) {
      float* dst = out.row(o);
      std::fill(dst, dst + samples, 0.0f);
      const float* w = &taps.weights[static_cast<std::size_t>(o) * taps.span];
      for (int k = 0; k < taps.count[o]; ++k) {
        const float* src = in.row(std::clamp(taps.first[o] + k, 0, in.height - 1));
        const float weight = w[k];
        for (int i = 0; i < samples; ++i) dst[i] += weight * src[i];
      }
    }
  });
  return out;
}

FloatImage to_float(const VImage& image) {
  const VImage f = image.cast(VIPS_FORMAT_FLOAT);
  std::size_t size = 0;
  void* data = f.write_to_memory(&size);
  std::unique_ptr<void, void (*)(void*)> owner(data, g_free);
  FloatImage out{f.width(), f.height(), f.bands(), {}};
  out.data.resize(size / sizeof(float));
  std::memcpy(out.data.data(), data, out.data.size() * sizeof(float));
  return out;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Float samples (RGB, or RGBA with premultiplied alpha) back to a picture.
Picture from_float(const FloatImage& in) {
  const std::size_t pixels = static_cast<std::size_t>(in.width) * in.height;
  detail::Buffer rgba = detail::allocate(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const float* s = &in.data[i * in.bands];
    std::uint8_t* d = &rgba[i * 4];
    if (in.bands == 4) {
      const float alpha = std::clamp(s[3], 0.0f, 255.0f);
      const float factor = alpha > 0.0f ? 255.0f / alpha : 0.0f;
      for (int c = 0; c < 3; ++c) d[c] = to_byte(s[c] * factor);
      d[3] = to_byte(alpha);
    } else {
      for (int c = 0; c < 3; ++c) d[c] = to_byte(s[c]);
      d[3] = 255;
    }
  }
  return adopt(in.width, in.height, std::move(rgba));
}

// Reduces one axis to `size` with the Lanczos kernel. The kernel's width grows
// with the factor, and the library takes factors up to a limit, so a very
// large reduction first averages whole blocks of pixels down to a size the
// kernel then reduces by about kKernelFactor.
VImage reduce(VImage image, bool horizontal, int size) {
  constexpr double kKernelFactor = 24.0;
  const int from = horizontal ? image.width() : image.height();
  const int block = static_cast<int>(static_cast<double>(from) / size / kKernelFactor);
  if (block >= 2) {
    image = horizontal ? image.shrinkh(block) : image.shrinkv(block);
  }
  const double factor = static_cast<double>(horizontal ? image.width() : image.height()) / size;
  auto kernel = VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3);
  return horizontal ? image.reduceh(factor, kernel) : image.reducev(factor, kernel);
}

}  // namespace

// ------------------------------------------------------------ Picture

Picture::Picture(int width, int height, std::vector<std::uint8_t> rgba) : width_(width), height_(height) {
  if (width < 0 || height < 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    throw std::invalid_argument("Picture: the pixel buffer does not match the size");
  }
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
  pixels_ = std::shared_ptr<const std::uint8_t>(owner, owner->data());
  check_opacity();
}

Picture::Picture(int width, int height, std::shared_ptr<const std::uint8_t> rgba)
    : width_(width), height_(height), pixels_(std::move(rgba)) {
  if (width < 0 || height < 0 || (!pixels_ && width > 0 && height > 0)) {
    throw std::invalid_argument("Picture: no pixels for the size");
  }
  check_opacity();
}

void Picture::check_opacity() {
  opaque_ = true;
  const std::size_t size = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
  for (std::size_t i = 3; i < size; i += 4) {
    if (pixels_.get()[i] != 255) {
      opaque_ = false;
      return;
    }
  }
}

std::span<const std::uint8_t> Picture::rgba() const {
  if (!pixels_) return {};
  return {pixels_.get(), static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4};
}

Picture::Rgba Picture::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("Picture::pixel: outside the picture");
  const std::uint8_t* p = pixels_.get() + (static_cast<std::size_t>(y) * width_ + x) * 4;
  return Rgba{p[0], p[1], p[2], p[3]};
}

// ------------------------------------------------------------ library

void init_library() { detail::load_library(); }

Picture open_picture(const std::filesystem::path& path) {
  Decoded decoded = decode_file(path);
  if (decoded.bands == 4) return adopt(decoded.width, decoded.height, std::move(decoded.pixels));
  const std::size_t count = static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height);
  detail::Buffer rgba = detail::allocate(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    std::copy_n(&decoded.pixels[i * 3], 3, &rgba[i * 4]);
    rgba[i * 4 + 3] = 255;
  }
  return adopt(decoded.width, decoded.height, std::move(rgba));
}

namespace {

// Resizes 3- or 4-band sRGB pixels to an RGBA picture of width x height.
Picture resize_pixels(VImage image, bool opaque, int width, int height) {
  const int from_w = image.width();
  const int from_h = image.height();
  if (opaque && image.bands() == 4) image = image.extract_band(0, VImage::option()->set("n", 3));
  const bool alpha = !opaque;
  if (alpha) image = image.premultiply();
  if (width < from_w) image = reduce(image, true, width);
  if (height < from_h) image = reduce(image, false, height);

  if (width <= from_w && height <= from_h) {
    if (alpha) image = image.unpremultiply().rint().cast(VIPS_FORMAT_UCHAR);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.rint().cast(VIPS_FORMAT_UCHAR);
    if (!alpha) image = image.bandjoin_const({255});
    Picture out = to_picture(image);
    if (out.width() != width || out.height() != height) throw ImageError("the resized picture has the wrong size");
    return out;
  }

  FloatImage samples = to_float(image);
  if (width > samples.width) samples = enlarge_horizontally(samples, width);
  if (height > samples.height) samples = enlarge_vertically(samples, height);
  if (samples.width != width || samples.height != height) throw ImageError("the resized picture has the wrong size");
  return from_float(samples);
}

void check_size(int width, int height) {
  if (width < 1 || height < 1) {
    throw ImageError("cannot resize a picture to " + std::to_string(width) + "x" + std::to_string(height));
  }
}

}  // namespace

Picture resize(const Picture& picture, int width, int height, Filter) {
  init_library();
  check_size(width, height);
  if (picture.empty()) throw ImageError("cannot resize an empty picture");
  try {
    const auto bytes = picture.rgba();
    // The library only reads the pixels while the result is computed.
    const VImage image = VImage::new_from_memory(const_cast<std::uint8_t*>(bytes.data()), bytes.size(),
                                                 picture.width(), picture.height(), 4, VIPS_FORMAT_UCHAR);
    return resize_pixels(image, picture.opaque(), width, height);
  } catch (const VError& e) {
    vips_error_clear();
    throw ImageError(std::string("cannot resize the picture: ") + e.what());
  }
}

Picture open_resized(const std::filesystem::path& path, int width, int height, Filter) {
  init_library();
  check_size(width, height);
  const Decoded decoded = decode_file(path);
  try {
    return resize_pixels(decoded.view(), decoded.opaque, width, height);
  } catch (const VError& e) {
    vips_error_clear();
    throw ImageError(describe(path, e.what()));
  }
}

std::vector<std::string> readable_extensions() { return detail::library_extensions(); }

}  // namespace folio::image
