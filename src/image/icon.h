// Icon files (.ico, and cursors, which share the layout): a directory of
// entries, each a PNG file or a device-independent bitmap of its own size.
// The program shows the largest entry; when that entry is a PNG file it is
// decoded here without the image library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace folio::image::detail {

struct IconEntry {
  int index = 0;   // position in the directory
  int width = 0;
  int height = 0;
  bool png = false;
  std::span<const std::uint8_t> data;  // the entry's bytes, inside the file
};

// True when `head` (the first bytes of a file) begins like an icon or
// cursor file.
bool looks_like_icon(std::span<const std::uint8_t> head);

// The largest entry of the icon file held in `file` (by area; the first of
// equal ones). An entry's size is read from its own header, where the
// directory can only say "256 or more". Nothing when the directory is not
// well formed (no entries, or an entry outside the file): such a file is
// left to the image library, which reports what is wrong with it. Throws
// ImageError::too_large when the header of any entry declares a size above
// the limits (the library would read the other entries too).
std::optional<IconEntry> largest_icon_entry(std::span<const std::uint8_t> file);

}  // namespace folio::image::detail
