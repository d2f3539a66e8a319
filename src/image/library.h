// The image library (libvips) for the formats the image layer does not read
// itself. It is loaded on first use with dlopen, not linked: it pulls in some
// eighty shared libraries, and a start whose pictures are all PNG files and
// icons need not wait for them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/buffer.h"
#include "image/rows.h"

namespace folio::image::detail {

// Loads and starts the library once per process (thread-safe). Throws
// ImageError when it cannot be loaded or started.
void load_library();

// The name of the library's loader for a file, found from its content (such
// as "VipsForeignLoadJpegFile"), or nothing when no loader reads it.
std::optional<std::string> library_loader_for(const std::filesystem::path& path);

// Opens the file with the library for reading its rows as 8-bit sRGB of 3
// or 4 bands (grey becomes colour, more than four bands the first four);
// `icon_entry` picks the entry of an icon file (through the library's
// ImageMagick loader). Only the header is read here; the size it declares
// is checked against the limits before any pixel is decoded. The rows are
// decoded in order as they are read (sequential access), so only a strip of
// them is in memory at a time where the format allows. Throws ImageError
// with the library's reason.
std::unique_ptr<RowReader> library_rows(const std::filesystem::path& path, std::optional<int> icon_entry = std::nullopt);

// The lower-case extensions (".jpg", ...) the library's own loaders of the
// usual picture formats register, and ".bmp" and ".ico" when its ImageMagick
// loader is there.
std::vector<std::string> library_extensions();

}  // namespace folio::image::detail
