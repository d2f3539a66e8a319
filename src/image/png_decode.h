// PNG files decoded with libspng on the calling thread, a row at a time
// straight into the caller's memory. Large wallpapers are nearly always PNG
// files; this takes less time for them than the image library's own loader
// (whose regions and strips add their own cost). Every other format goes to
// the image library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "image/buffer.h"
#include "image/rows.h"

namespace folio::image::detail {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The bytes of a PNG file up to its header's width and height: the
// signature, then the header chunk's length, type, width and height.
inline constexpr std::size_t kPngHead = 24;

// True when `data` begins with the PNG signature.
bool is_png(std::span<const std::uint8_t> data);

// The rows of a PNG file whose first bytes, `head` (the signature among
// them), were read from `file` already; the rest, `rest` bytes at most
// (the file may go on with other data), is read from `file` as the rows
// are, so it may be a pipe. Grey and palette
// pictures become colour, a transparent colour becomes alpha 0, 16-bit
// samples become 8-bit (the high byte). Three bands when the picture has no
// transparency, else four. Interlaced pictures are put together whole at the
// first read (their last rows come only with the last pass), so one whose
// pixels, with the text and profiles the decoder may keep beside them,
// would take more than kDecodeBytes is refused as too large. Throws
// ImageError when the file is damaged (a bad checksum in a critical chunk,
// cut or corrupt image data) or too large.
std::unique_ptr<RowReader> png_rows(FileHandle file, std::span<const std::uint8_t> head,
                                    std::uint64_t rest = UINT64_MAX);

// The same for PNG data in memory (an icon's entry), which must begin with
// the PNG signature and outlive the reader.
std::unique_ptr<RowReader> png_rows(std::span<const std::uint8_t> data);

// The whole picture of the PNG file at `path`, or nothing when the file is
// not a PNG file (the caller then uses the library). Throws as png_rows.
std::optional<DecodedPixels> decode_png(const std::filesystem::path& path);

// The whole picture of PNG data in memory.
DecodedPixels decode_png(std::span<const std::uint8_t> data);

}  // namespace folio::image::detail
