// A quick decoder for the most common kind of PNG file: 8-bit RGB or RGBA,
// not interlaced, without a transparent colour. Large wallpapers are nearly
// always of this kind, and decoding them here, in one pass into the final
// buffer, takes a fraction of the general loader's time. Every other file
// goes to the image library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "image/buffer.h"

namespace folio::image::detail {

struct PngPixels {
  int width = 0;
  int height = 0;
  int bands = 0;  // 3 (RGB) or 4 (RGBA, alpha not premultiplied)
  std::size_t size = 0;
  Buffer pixels;  // rows without padding
};

// The pixels of the file `bytes` when they are a PNG of the kind above;
// nothing when they are anything else (the caller then uses the library).
// The image data is gathered in place, so `bytes` is changed once the file
// turned out to be of that kind. Throws ImageError for such a PNG that is
// damaged: a bad checksum, cut data, or image data of the wrong length.
std::optional<PngPixels> decode_simple_png(std::uint8_t* bytes, std::size_t size);

}  // namespace folio::image::detail
