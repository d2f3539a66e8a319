#include "image/picture.h"

#include "image/buffer.h"
#include "image/png_decode.h"
#include "image/resample.h"

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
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

// Pictures are read whole into memory, and every open must see the file as it
// is now, so the library's operation cache is switched off.
void start_library() {
  if (VIPS_INIT("folioware")) throw ImageError(std::string("cannot start the image library: ") + vips_error_buffer());
  vips_cache_set_max(0);
  vips_leak_set(FALSE);
}

bool has_loader(const char* nickname) { return vips_type_find("VipsOperation", nickname) != 0; }

// The type name of the loader the library picks for a file from its content
// (such as "VipsForeignLoadPngFile"), or "".
std::string loader_for(const std::filesystem::path& path) {
  const char* name = vips_foreign_find_load(path.c_str());
  if (!name) {
    vips_error_clear();
    return {};
  }
  return name;
}

bool is_magick_loader(const std::string& type_name) { return type_name.find("LoadMagick") != std::string::npos; }

VImage load(const std::filesystem::path& path, const std::string& loader) {
  auto options = [] { return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR); };
  if (!is_magick_loader(loader)) return VImage::new_from_file(path.c_str(), options());

  // Icons hold several entries of different sizes; the library reads one at a
  // time, so each entry's size is looked at and the largest is decoded.
  VImage first = VImage::magickload(path.c_str(), options());
  const int pages = first.get_typeof("n-pages") ? first.get_int("n-pages") : 1;
  int best = 0;
  long long best_area = static_cast<long long>(first.width()) * first.height();
  for (int page = 1; page < pages; ++page) {
    VImage entry = VImage::magickload(path.c_str(), options()->set("page", page));
    const long long area = static_cast<long long>(entry.width()) * entry.height();
    if (area > best_area) {
      best = page;
      best_area = area;
    }
  }
  return best == 0 ? first : VImage::magickload(path.c_str(), options()->set("page", best));
}

// Any picture to 8-bit sRGB, with alpha (4 bands) when it has transparency
// and without (3 bands) when it has none.
VImage to_srgb(VImage in) {
  if (in.interpretation() == VIPS_INTERPRETATION_MULTIBAND || in.interpretation() == VIPS_INTERPRETATION_FOURIER ||
      in.interpretation() == VIPS_INTERPRETATION_HISTOGRAM || in.interpretation() == VIPS_INTERPRETATION_MATRIX) {
    const bool wide = in.format() == VIPS_FORMAT_USHORT;
    const bool grey = in.bands() <= 2;
    in = in.copy(VImage::option()->set(
        "interpretation", grey ? (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                               : (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)));
  }
  if (in.interpretation() != VIPS_INTERPRETATION_sRGB || in.format() != VIPS_FORMAT_UCHAR) {
    in = in.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (in.format() != VIPS_FORMAT_UCHAR) in = in.cast(VIPS_FORMAT_UCHAR);
  if (in.bands() == 1) in = in.bandjoin({in, in});
  if (in.bands() == 2) in = in.extract_band(0).bandjoin({in.extract_band(0), in.extract_band(0), in.extract_band(1)});
  if (in.bands() > 4) in = in.extract_band(0, VImage::option()->set("n", 4));
  return in;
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

// Computes a picture from a file in the calling thread, a strip at a time,
// straight into the result's memory. The library's worker threads can lose a
// decoding error (a cut file then "opens" with rows missing), while regions
// computed here report every error.
Decoded decode(const VImage& image) {
  Decoded out;
  out.width = image.width();
  out.height = image.height();
  out.bands = image.bands();
  out.size = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * out.bands;
  out.pixels = detail::allocate(out.size);
  const VImage target = out.view();
  auto region_of = [](const VImage& i) {
    return std::unique_ptr<VipsRegion, void (*)(VipsRegion*)>(vips_region_new(i.get_image()),
                                                              [](VipsRegion* r) { g_object_unref(r); });
  };
  auto from = region_of(image);
  auto to = region_of(target);
  VipsRect all{0, 0, out.width, out.height};
  if (!from || !to || vips_region_image(to.get(), &all)) throw VError();
  constexpr int kStrip = 64;
  for (int top = 0; top < out.height; top += kStrip) {
    VipsRect strip{0, top, out.width, std::min(kStrip, out.height - top)};
    if (vips_region_prepare_to(from.get(), to.get(), &strip, 0, top)) throw VError();
  }
  find_opacity(out);
  return out;
}

// A PNG file decoded by libspng; nothing for other files.
std::optional<Decoded> decode_png_file(const std::filesystem::path& path) {
  std::optional<detail::PngPixels> png;
  try {
    png = detail::decode_png(path);
  } catch (const ImageError& e) {
    throw ImageError(describe(path, e.what()));
  }
  if (!png) return std::nullopt;
  Decoded decoded;
  decoded.width = png->width;
  decoded.height = png->height;
  decoded.bands = png->bands;
  decoded.size = png->size;
  decoded.pixels = std::move(png->pixels);
  find_opacity(decoded);
  return decoded;
}

Decoded decode_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) throw ImageError(describe(path, "no such file"));
  if (std::filesystem::is_directory(status)) throw ImageError(describe(path, "it is a folder"));
  if (auto png = decode_png_file(path)) return std::move(*png);
  const std::string loader = loader_for(path);
  if (loader.empty()) throw ImageError(describe(path, "not a picture in a known format"));
  try {
    Decoded decoded = decode(to_srgb(load(path, loader)));
    if (decoded.width < 1 || decoded.height < 1) throw ImageError(describe(path, "the picture is empty"));
    return decoded;
  } catch (const VError& e) {
    vips_error_clear();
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

void init_library() {
  static std::once_flag once;
  std::call_once(once, start_library);
}

Picture open_picture(const std::filesystem::path& path) {
  init_library();
  const Decoded decoded = decode_file(path);
  try {
    if (decoded.bands == 4) return to_picture(decoded.view());
    return to_picture(decoded.view().bandjoin_const({255}));
  } catch (const VError& e) {
    vips_error_clear();
    throw ImageError(describe(path, e.what()));
  }
}

namespace {

// Resizes 3- or 4-band sRGB pixels to an RGBA picture of width x height.
Picture resize_pixels(const detail::Pixels& pixels, int width, int height) {
  return adopt(width, height, detail::resample_lanczos3(pixels, width, height));
}

void check_size(int width, int height) {
  if (width < 1 || height < 1) {
    throw ImageError("cannot resize a picture to " + std::to_string(width) + "x" + std::to_string(height));
  }
}

}  // namespace

Picture resize(const Picture& picture, int width, int height, Filter) {
  check_size(width, height);
  if (picture.empty()) throw ImageError("cannot resize an empty picture");
  return resize_pixels({picture.rgba().data(), picture.width(), picture.height(), 4, picture.opaque()}, width, height);
}

Picture open_resized(const std::filesystem::path& path, int width, int height, Filter) {
  init_library();
  check_size(width, height);
  const Decoded decoded = decode_file(path);
  return resize_pixels({decoded.pixels.get(), decoded.width, decoded.height, decoded.bands, decoded.opaque}, width, height);
}

std::vector<std::string> readable_extensions() {
  init_library();
  // The library's own loaders for the usual picture formats register their
  // extensions; icons and bitmaps are read through its ImageMagick loader,
  // which registers none, so theirs are added when that loader is present.
  static const char* const kLoaders[] = {"pngload", "jpegload", "gifload", "webpload", "tiffload"};
  std::set<std::string> extensions;
  for (const char* nickname : kLoaders) {
    if (!has_loader(nickname)) continue;
    const GType type = vips_type_find("VipsOperation", nickname);
    auto* cls = static_cast<VipsForeignClass*>(g_type_class_ref(type));
    if (cls && cls->suffs) {
      for (const char** s = cls->suffs; *s; ++s) {
        std::string ext(*s);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!ext.empty() && ext.front() == '.') extensions.insert(ext);
      }
    }
    if (cls) g_type_class_unref(cls);
  }
  if (has_loader("magickload")) {
    extensions.insert(".bmp");
    extensions.insert(".ico");
  }
  return {extensions.begin(), extensions.end()};
}

}  // namespace folio::image
