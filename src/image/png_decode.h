// PNG files decoded with libspng on the calling thread, in one pass straight
// into the picture's memory. Large wallpapers are nearly always PNG files;
// this takes less time for them than the image library's own loader (whose
// regions and strips add their own cost). Every other format goes to the
// image library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "image/buffer.h"

namespace folio::image::detail {

// The largest picture decoded: a side of at most kMaxPngSide pixels and at
// most kMaxPngPixels pixels (1 GiB of RGBA), so that a file cannot ask for
// unbounded memory.
inline constexpr std::uint32_t kMaxPngSide = 1u << 17;
inline constexpr std::uint64_t kMaxPngPixels = std::uint64_t{1} << 28;

// The pixels of the file at `path` as 8-bit sRGB: grey and palette pictures
// become colour, a transparent colour becomes alpha 0, 16-bit samples become
// 8-bit (the high byte), interlaced pictures are put together. Three bands
// when the picture has no transparency, else four. Nothing when the file is
// not a PNG file (the caller then uses the library). Throws ImageError when
// it cannot be read, or is a PNG file that is damaged (a bad checksum in a
// critical chunk, cut or corrupt image data) or too large.
std::optional<DecodedPixels> decode_png(const std::filesystem::path& path);

// The same for PNG data in memory (an icon's entry), which must begin with
// the PNG signature.
DecodedPixels decode_png(std::span<const std::uint8_t> data);

// True when `data` begins with the PNG signature.
bool is_png(std::span<const std::uint8_t> data);

}  // namespace folio::image::detail
