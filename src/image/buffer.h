// Memory for pictures of the image layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/large_memory.h"

namespace folio::image::detail {

struct FreeDeleter {
  void operator()(void* p) const noexcept { runtime::free_large(p); }
};
using Buffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Uninitialised memory for `size` bytes, from runtime::allocate_large: for
// pictures of tens of megabytes the faults of 4 KB pages can cost more than
// the decoding itself. Throws std::bad_alloc.
inline Buffer allocate(std::size_t size) {
  return Buffer(static_cast<std::uint8_t*>(runtime::allocate_large(size)));
}

// Decoded pixels: 8-bit sRGB, `bands` samples a pixel (3: RGB; 4: RGBA with
// alpha not premultiplied), rows top to bottom without padding.
struct DecodedPixels {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::size_t size = 0;
  Buffer pixels;
};

}  // namespace folio::image::detail
