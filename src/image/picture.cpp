#include "image/picture.h"

#include "image/buffer.h"
#include "image/icon.h"
#include "image/library.h"
#include "image/png_decode.h"
#include "image/resample.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <system_error>

namespace folio::image {

namespace {

std::string describe(const std::filesystem::path& path, const std::string& reason) {
  std::string text = "cannot open picture \"" + path.string() + "\": " + reason;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// True when the pixels have no alpha band or every alpha is 255.
bool all_opaque(const detail::DecodedPixels& decoded) {
  if (decoded.bands != 4) return true;
  for (std::size_t i = 3; i < decoded.size; i += 4) {
    if (decoded.pixels[i] != 255) return false;
  }
  return true;
}

// Icon files are at most a few megabytes; a larger one is left to the
// library rather than read whole.
constexpr std::uintmax_t kMaxIconFile = std::uintmax_t{64} << 20;

// The bytes of an icon file, when the file begins like one and is small
// enough to be read whole. Other files are not read beyond their head.
std::optional<std::vector<std::uint8_t>> read_icon_file(const std::filesystem::path& path, std::uintmax_t size) {
  constexpr std::size_t kHead = 6;
  if (size < kHead || size > kMaxIconFile) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  auto read = [&in](std::uint8_t* to, std::size_t count) {
    if (!in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(count))) {
      throw ImageError("cannot read the file");
    }
  };
  // The head is looked at first, then the whole file is read into one buffer
  // of its final size (no buffer grows after it was filled).
  std::array<std::uint8_t, kHead> head{};
  read(head.data(), kHead);
  if (!detail::looks_like_icon(head)) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::copy(head.begin(), head.end(), bytes.begin());
  read(bytes.data() + kHead, bytes.size() - kHead);
  return bytes;
}

// PNG files, and icons whose largest entry is a PNG file, are decoded here;
// everything else by the library, which is loaded for it.
detail::DecodedPixels decode_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) throw ImageError(describe(path, "no such file"));
  if (std::filesystem::is_directory(status)) throw ImageError(describe(path, "it is a folder"));
  try {
    if (auto png = detail::decode_png(path)) return std::move(*png);
    std::optional<int> icon_entry;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) {
      if (const auto icon = read_icon_file(path, size)) {
        if (const auto entry = detail::largest_icon_entry(*icon)) {
          if (entry->png) return detail::decode_png(entry->data);
          icon_entry = entry->index;
        }
      }
    }
    if (!detail::library_loader_for(path)) throw ImageError("not a picture in a known format");
    return detail::library_decode(path, icon_entry);
  } catch (const ImageError& e) {
    throw ImageError(describe(path, e.what()));
  }
}

// Shares a buffer of RGBA pixels as a picture.
Picture adopt(int width, int height, detail::Buffer rgba) {
  return Picture(width, height, std::shared_ptr<const std::uint8_t>(rgba.release(), detail::FreeDeleter()));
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
  detail::DecodedPixels decoded = decode_file(path);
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

void resize(const Picture& picture, int width, int height, RowSink& sink, Filter) {
  check_size(width, height);
  if (picture.empty()) throw ImageError("cannot resize an empty picture");
  const detail::Pixels pixels{picture.rgba().data(), picture.width(), picture.height(), 4, picture.opaque()};
  detail::resample_lanczos3(pixels, width, height, sink);
}

Picture open_resized(const std::filesystem::path& path, int width, int height, Filter) {
  check_size(width, height);
  const detail::DecodedPixels decoded = decode_file(path);
  return resize_pixels({decoded.pixels.get(), decoded.width, decoded.height, decoded.bands, all_opaque(decoded)}, width,
                       height);
}

std::vector<std::string> readable_extensions() { return detail::library_extensions(); }

}  // namespace folio::image
