// Pictures decoded a few rows at a time, top to bottom: what lets a large
// picture be resized to the size it is shown at without ever being held
// whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "image/buffer.h"

namespace folio::image::detail {

// A picture whose header was read and found within the limits
// (kMaxSide, kMaxPixels): no memory is taken for its pixels until rows are
// read.
class RowReader {
 public:
  RowReader(int width, int height, int bands) : width_(width), height_(height), bands_(bands) {}
  virtual ~RowReader() = default;
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // 3 (RGB) or 4 (RGBA, alpha not premultiplied).
  int bands() const { return bands_; }
  std::size_t row_bytes() const { return static_cast<std::size_t>(width_) * bands_; }

  // Decodes the next `count` rows into `out`: 8-bit sRGB, bands() samples a
  // pixel, rows without padding. Throws ImageError when the data cannot be
  // decoded.
  virtual void read(std::uint8_t* out, int count) = 0;

  // True when the rows are those of the picture decoded at a smaller size
  // than its own (a loader that can do so was asked for a smaller picture).
  virtual bool shrunk() const { return false; }

 private:
  int width_;
  int height_;
  int bands_;
};

// The size a picture is wanted at: a loader that can decode a picture at a
// smaller size than its own straight away may give rows of a size down to
// this one, but no smaller.
struct AtLeast {
  int width = 0;
  int height = 0;
};

// Opens the file at `path` (any format open_picture reads) for reading its
// rows. Throws ImageError when nothing readable is at the path, it is no
// regular file or no picture, its header is damaged or declares a size
// above the limits, or its decoder would hold more than kDecodeBytes.
std::unique_ptr<RowReader> open_rows(const std::filesystem::path& path,
                                     std::optional<AtLeast> at_least = std::nullopt);

// Every row of `rows` decoded into one buffer.
DecodedPixels read_whole(RowReader& rows);

}  // namespace folio::image::detail
