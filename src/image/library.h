// The image library (libvips) for the formats the image layer does not read
// itself. It is loaded on first use with dlopen, not linked: it pulls in some
// eighty shared libraries, and a start whose pictures are all PNG files and
// icons need not wait for them.
//
// A file goes to the library's loader of the format its first bytes name
// (image/formats.h), and to no other: the library never looks for a loader
// itself, which would let every one of its loaders read the file. The
// loaders that the library's makers mark as unsafe for untrusted files are
// blocked, except its ImageMagick loader, which this library has for bitmaps
// and icons' bitmap entries and which is given only files that begin as a
// bitmap and icons of one bitmap entry put together here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/buffer.h"
#include "image/formats.h"
#include "image/icon.h"
#include "image/rows.h"

namespace folio::image::detail {

// Loads and starts the library once per process (thread-safe). Throws
// ImageError when it cannot be loaded or started.
void load_library();

// Opens the file of `format` (jpeg, gif, webp, tiff; bmp and icon through
// the ImageMagick loader) open at `descriptor`, `size` bytes long, for
// reading its rows as 8-bit sRGB of 3 or 4 bands (grey becomes colour, more
// than four bands the first four); `icon_entry` is the entry of an icon
// file to read, which the loader is given alone, in memory (so that it
// takes no other entry apart). The headers are read first (plan_load) and what the loader would
// hold is checked, then the size the library reads is checked against the
// limits, before any pixel is decoded. The rows are decoded in order as they
// are read (sequential access), so only a strip of them is in memory at a
// time where the format allows; a lossy WebP larger than kWholePixels is
// decoded no smaller than `at_least` but no larger than needed. The reader
// keeps what it needs of the file open (a descriptor of its own). Throws
// ImageError with the library's reason.
std::unique_ptr<RowReader> library_rows(int descriptor, std::uint64_t size, Format format,
                                        std::optional<IconEntry> icon_entry = std::nullopt,
                                        std::optional<AtLeast> at_least = std::nullopt);

// The lower-case extensions (".jpg", ...) the library's own loaders of the
// usual picture formats register, and ".bmp" and ".ico" when its ImageMagick
// loader is there.
std::vector<std::string> library_extensions();

}  // namespace folio::image::detail
