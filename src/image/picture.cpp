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

// Icon files are at most a few megabytes; a larger one is left to the
// library rather than read whole.
constexpr std::uintmax_t kMaxIconFile = std::uintmax_t{64} << 20;

// The rows of an icon's PNG entry, with the file's bytes they are read from.
class IconEntryRows final : public detail::RowReader {
 public:
  // The entry of `file` at `offset`, `size` bytes long.
  static std::unique_ptr<detail::RowReader> make(std::vector<std::uint8_t> file, std::size_t offset, std::size_t size) {
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(std::move(file));
    auto rows = detail::png_rows({bytes->data() + offset, size});
    return std::unique_ptr<detail::RowReader>(new IconEntryRows(std::move(bytes), std::move(rows)));
  }
  void read(std::uint8_t* out, int count) override { rows_->read(out, count); }

 private:
  IconEntryRows(std::unique_ptr<std::vector<std::uint8_t>> file, std::unique_ptr<detail::RowReader> rows)
      : RowReader(rows->width(), rows->height(), rows->bands()), file_(std::move(file)), rows_(std::move(rows)) {}

  std::unique_ptr<std::vector<std::uint8_t>> file_;  // outlives the rows read from it
  std::unique_ptr<detail::RowReader> rows_;
};

// The rest of an icon file whose first `head` bytes were read from `file`,
// when it is small enough to be read whole.
std::optional<std::vector<std::uint8_t>> read_icon_file(std::FILE* file, std::span<const std::uint8_t> head,
                                                        std::uintmax_t size) {
  if (size < head.size() || size > kMaxIconFile) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::copy(head.begin(), head.end(), bytes.begin());
  const std::size_t rest = bytes.size() - head.size();
  if (std::fread(bytes.data() + head.size(), 1, rest, file) != rest) {
    throw ImageError("cannot read the file", ImageFault::unreadable);
  }
  return bytes;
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

// A bitmap file's size and bits a pixel from its info header (the old
// 12-byte one or a newer one; a negative height stands for rows stored top
// down), checked against the limits and against what ImageMagick holds for
// its pixels.
void check_bitmap_head(std::span<const std::uint8_t> head) {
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
  detail::check_held(width, height, detail::magick_held(width, height, bits));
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
  if (format == detail::Format::bmp) check_bitmap_head(head_read);

  std::optional<int> icon_entry;
  if (format == detail::Format::icon) {
    std::optional<std::vector<std::uint8_t>> icon = read_icon_file(file.get(), head_read, size);
    if (icon) {
      if (const auto entry = detail::largest_icon_entry(*icon)) {
        if (entry->png) {
          const auto offset = static_cast<std::size_t>(entry->data.data() - icon->data());
          return IconEntryRows::make(std::move(*icon), offset, entry->data.size());
        }
        const auto w = static_cast<std::uint64_t>(entry->width);
        const auto h = static_cast<std::uint64_t>(entry->height);
        detail::check_held(w, h, detail::magick_held(w, h, 32));
        icon_entry = entry->index;
      }
    }
  }
  return detail::library_rows(fileno(file.get()), size, format, icon_entry, at_least);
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

ImageError ImageError::reworded(const std::string& what) const {
  ImageError error(what, fault_);
  error.declared_width_ = declared_width_;
  error.declared_height_ = declared_height_;
  error.pixel_limit_ = pixel_limit_;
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
