// Memory for pictures of the image layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace folio::image::detail {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Uninitialised memory for `size` bytes. Buffers of a few megabytes and more
// are aligned to 2 MB and asked to be backed by huge pages: every 4 KB page
// costs a fault when it is first written, and for pictures of tens of
// megabytes those faults can cost more than the decoding itself. Throws
// std::bad_alloc.
Buffer allocate(std::size_t size);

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
