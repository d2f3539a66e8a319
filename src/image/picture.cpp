#include "image/picture.h"

#include "image/buffer.h"
#include "image/formats.h"
#include "image/icon.h"
#include "image/library.h"
#include "image/png_decode.h"
#include "image/resample.h"
#include "image/rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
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

// The bytes read from the start of a file to tell its format and, for the
// formats whose header the library leaves to a loader that would refuse a
// large size by its own rules (bitmaps through ImageMagick), its size.
constexpr std::size_t kHeadBytes = 32;

std::uint32_t little_endian(const std::uint8_t* p, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Up to `length` bytes of the file open at `descriptor` from `offset` on
// (fewer at its end).
std::vector<std::uint8_t> read_at(int descriptor, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(descriptor, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ImageError(std::string("cannot read the file: ") + std::strerror(errno), ImageFault::unreadable);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The info header of a bitmap file from its version 5 on may embed a
// colour profile, which the loader keeps beside the pixels: its size, when
// it does (at most the file's).
std::uint64_t bitmap_profile(int descriptor, std::uint64_t size, std::uint32_t info) {
  constexpr std::uint32_t kVersion5 = 124;
  constexpr std::uint32_t kEmbedded = 0x4d424544;  // "MBED"
  if (info < kVersion5) return 0;
  const std::vector<std::uint8_t> header = read_at(descriptor, 14, kVersion5);
  if (header.size() < kVersion5 || little_endian(&header[56], 4) != kEmbedded) return 0;
  return std::min<std::uint64_t>(little_endian(&header[116], 4), size);
}

// A bitmap file's size and bits a pixel from its info header (the old
// 12-byte one or a newer one; a negative height stands for rows stored top
// down), checked against the limits and against what ImageMagick holds for
// its pixels and its colour profile.
void check_bitmap_head(std::span<const std::uint8_t> head, int descriptor, std::uint64_t size) {
  if (head.size() < 26) throw ImageError("damaged BMP data: the file ends inside its header", ImageFault::damaged);
  const std::uint32_t info = little_endian(&head[14], 4);
  std::uint64_t width = 0, height = 0, bits = 0;
  if (info == 12) {
    width = little_endian(&head[18], 2);
    height = little_endian(&head[20], 2);
    bits = little_endian(&head[24], 2);
  } else if (info >= 16 && head.size() >= 30) {
    const auto side = [](std::uint32_t v) { return static_cast<std::uint64_t>(std::abs(std::int64_t{static_cast<std::int32_t>(v)})); };
    width = side(little_endian(&head[18], 4));
    height = side(little_endian(&head[22], 4));
    bits = little_endian(&head[28], 2);
  } else {
    throw ImageError("damaged BMP data: an info header of " + std::to_string(info) + " bytes", ImageFault::damaged);
  }
  check_declared_size(width, height);
  detail::check_held(width, height, detail::magick_held(width, height, bits),
                     bitmap_profile(descriptor, size, info) * detail::kMetadataCopies);
}

// The reason errno gives for a path that cannot be looked at or opened.
[[noreturn]] void refuse_path(int error) {
  if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) {
    throw ImageError("no such file", ImageFault::missing);
  }
  if (error == EISDIR) throw ImageError("it is a folder", ImageFault::folder);
  throw ImageError(std::string("cannot read the file: ") + std::strerror(error), ImageFault::unreadable);
}

// The folder and anything but a regular file (a pipe, which would keep the
// reader waiting for a writer, a device such as /dev/zero, which never
// ends) are refused.
void check_regular(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) throw ImageError("it is a folder", ImageFault::folder);
  if (!S_ISREG(info.st_mode)) {
    throw ImageError("it is not a regular file (a pipe, a device or a socket)", ImageFault::not_a_file);
  }
}

// The regular file at `path` (links followed), opened for reading, and its
// size. It is looked at before it is opened, so that nothing else is ever
// opened, and opened without waiting (a pipe put there meanwhile would
// otherwise hold the open until a writer comes); what was opened is looked
// at again, so a file swapped in between is refused as well.
std::pair<detail::FileHandle, std::uint64_t> open_regular(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) refuse_path(errno);
  check_regular(info);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) refuse_path(errno);
  detail::FileHandle file(nullptr, std::fclose);
  try {
    if (::fstat(fd, &info) != 0) refuse_path(errno);
    check_regular(info);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) refuse_path(errno);
    file.reset(::fdopen(fd, "rb"));
    if (!file) refuse_path(errno);
  } catch (...) {
    if (!file) ::close(fd);
    throw;
  }
  return {std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

// PNG files, and icons whose largest entry is a PNG file, are decoded here;
// the other formats each by the library's loader of that format.
std::unique_ptr<detail::RowReader> rows_of(const std::filesystem::path& path, std::optional<detail::AtLeast> at_least) {
  auto [file, size] = open_regular(path);
  std::array<std::uint8_t, kHeadBytes> head{};
  const std::size_t got = std::fread(head.data(), 1, head.size(), file.get());
  if (std::ferror(file.get())) throw ImageError("cannot read the file", ImageFault::unreadable);
  const std::span<const std::uint8_t> head_read(head.data(), got);
  const detail::Format format = detail::format_of(head_read);
  if (format == detail::Format::png) return detail::png_rows(std::move(file), head_read);
  if (format == detail::Format::other) throw ImageError("not a picture in a known format", ImageFault::not_a_picture);
  const int descriptor = fileno(file.get());
  if (format == detail::Format::bmp) check_bitmap_head(head_read, descriptor, size);

  std::optional<detail::IconEntry> icon_entry;
  if (format == detail::Format::icon) {
    // Of an icon, its directory and the first bytes of each entry are read
    // here; the file is never read whole.
    const detail::IconEntry entry = detail::largest_icon_entry(
        [descriptor](std::uint64_t offset, std::size_t length) { return read_at(descriptor, offset, length); }, size);
    if (entry.png) {
      if (::fseeko(file.get(), static_cast<off_t>(entry.offset), SEEK_SET) != 0) {
        throw ImageError(std::string("cannot read the file: ") + std::strerror(errno), ImageFault::unreadable);
      }
      std::array<std::uint8_t, detail::kPngHead> png_head{};
      const std::size_t png_got =
          std::fread(png_head.data(), 1, static_cast<std::size_t>(std::min<std::uint64_t>(png_head.size(), entry.size)),
                     file.get());
      if (std::ferror(file.get())) throw ImageError("cannot read the file", ImageFault::unreadable);
      return detail::png_rows(std::move(file), {png_head.data(), png_got}, entry.size - png_got);
    }
    // A bitmap entry goes to the library alone, in memory, which is
    // counted beside what the loader holds for its pixels.
    const auto w = static_cast<std::uint64_t>(entry.width);
    const auto h = static_cast<std::uint64_t>(entry.height);
    detail::check_held(w, h, detail::magick_held(w, h, 32) + entry.size);
    icon_entry = entry;
  }
  return detail::library_rows(descriptor, size, format, icon_entry, at_least);
}

// `fn`'s result; an ImageError it throws is thrown again naming the file.
template <class Fn>
auto naming(const std::filesystem::path& path, const Fn& fn) {
  try {
    return fn();
  } catch (const ImageError& e) {
    throw e.reworded(describe(path, e.what()));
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

// ------------------------------------------------------------ errors

ImageError ImageError::too_large(std::uint64_t width, std::uint64_t height, std::uint64_t pixel_limit) {
  ImageError error("the picture is too large: it declares " + std::to_string(width) + "x" + std::to_string(height) +
                       " pixels, above the limit of " + std::to_string(pixel_limit) + " pixels (" +
                       std::to_string(kMaxSide) + " a side)" +
                       (pixel_limit < kMaxPixels ? " for a picture that must be decoded whole" : ""),
                   ImageFault::too_large);
  error.declared_width_ = width;
  error.declared_height_ = height;
  error.pixel_limit_ = pixel_limit;
  return error;
}

ImageError ImageError::too_much_metadata(std::uint64_t bytes, std::uint64_t limit) {
  ImageError error("the file holds too much beside its pixels: its loader would keep " + std::to_string(bytes) +
                       " bytes of metadata, above the " + std::to_string(limit) + " bytes left for it",
                   ImageFault::too_much_metadata);
  error.amount_ = bytes;
  error.amount_limit_ = limit;
  return error;
}

ImageError ImageError::too_many_scans(std::uint64_t scans) {
  ImageError error("the JPEG file has too many scans: " + std::to_string(scans) + " or more, above the limit of " +
                       std::to_string(kMaxJpegScans),
                   ImageFault::too_many_scans);
  error.amount_ = scans;
  error.amount_limit_ = kMaxJpegScans;
  return error;
}

ImageError ImageError::reworded(const std::string& what) const {
  ImageError error(what, fault_);
  error.declared_width_ = declared_width_;
  error.declared_height_ = declared_height_;
  error.pixel_limit_ = pixel_limit_;
  error.amount_ = amount_;
  error.amount_limit_ = amount_limit_;
  return error;
}

void check_declared_size(std::uint64_t width, std::uint64_t height) {
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    throw ImageError::too_large(width, height);
  }
}

// ------------------------------------------------------------ rows

namespace detail {

std::unique_ptr<RowReader> open_rows(const std::filesystem::path& path, std::optional<AtLeast> at_least) {
  return naming(path, [&] { return rows_of(path, at_least); });
}

DecodedPixels read_whole(RowReader& rows) {
  DecodedPixels out;
  out.width = rows.width();
  out.height = rows.height();
  out.bands = rows.bands();
  out.size = rows.row_bytes() * static_cast<std::size_t>(rows.height());
  out.pixels = allocate(out.size);
  rows.read(out.pixels.get(), rows.height());
  return out;
}

}  // namespace detail

// ------------------------------------------------------------ library

void init_library() { detail::load_library(); }

namespace {

// The whole picture of `rows` as RGBA.
Picture whole_picture(const std::filesystem::path& path, detail::RowReader& rows) {
  detail::DecodedPixels decoded = naming(path, [&] { return detail::read_whole(rows); });
  if (decoded.bands == 4) return adopt(decoded.width, decoded.height, std::move(decoded.pixels));
  const std::size_t count = static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height);
  detail::Buffer rgba = detail::allocate(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    std::copy_n(&decoded.pixels[i * 3], 3, &rgba[i * 4]);
    rgba[i * 4 + 3] = 255;
  }
  return adopt(decoded.width, decoded.height, std::move(rgba));
}

// Resizes 3- or 4-band sRGB pixels to an RGBA picture of width x height.
Picture resize_pixels(const detail::Pixels& pixels, int width, int height) {
  return adopt(width, height, detail::resample_lanczos3(pixels, width, height));
}

void check_size(int width, int height) {
  if (width < 1 || height < 1) {
    throw ImageError("cannot resize a picture to " + std::to_string(width) + "x" + std::to_string(height));
  }
}

bool fits_whole(const detail::RowReader& rows) {
  return static_cast<std::uint64_t>(rows.width()) * static_cast<std::uint64_t>(rows.height()) <= kWholePixels;
}

// `rows` resized to width x height. A picture small enough is decoded whole
// first (which lets an RGBA picture without transparency take the opaque
// path); a larger one goes through the resize a strip of rows at a time.
Picture resized_rows(const std::filesystem::path& path, detail::RowReader& rows, int width, int height) {
  if (!fits_whole(rows)) {
    return adopt(width, height, naming(path, [&] { return detail::resample_lanczos3(rows, width, height); }));
  }
  const detail::DecodedPixels decoded = naming(path, [&] { return detail::read_whole(rows); });
  return resize_pixels({decoded.pixels.get(), decoded.width, decoded.height, decoded.bands, all_opaque(decoded)}, width,
                       height);
}

}  // namespace

Picture open_picture(const std::filesystem::path& path) {
  const auto rows = detail::open_rows(path);
  return whole_picture(path, *rows);
}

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
  const auto rows = detail::open_rows(path, detail::AtLeast{width, height});
  return resized_rows(path, *rows, width, height);
}

ShownPicture open_to_show(const std::filesystem::path& path, int width, int height) {
  check_size(width, height);
  const auto rows = detail::open_rows(path, detail::AtLeast{width, height});
  if (rows->shrunk() || !fits_whole(*rows)) return {resized_rows(path, *rows, width, height), Picture()};
  Picture whole = whole_picture(path, *rows);
  Picture shown = naming(path, [&] { return resize(whole, width, height); });
  return {std::move(shown), std::move(whole)};
}

std::vector<std::string> readable_extensions() { return detail::library_extensions(); }

}  // namespace folio::image
