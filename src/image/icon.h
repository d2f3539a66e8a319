// Icon files (.ico, and cursors, which share the layout): a directory of
// entries, each a PNG file or a device-independent bitmap of its own size.
// The program shows the largest entry; when that entry is a PNG file it is
// decoded here without the image library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace folio::image::detail {

struct IconEntry {
  int index = 0;   // position in the directory
  int width = 0;
  int height = 0;
  bool png = false;
  std::uint64_t offset = 0;  // where the entry's bytes begin in the file
  std::uint64_t size = 0;    // and how many there are
};

// Up to `length` bytes of a file from `offset` on (fewer at its end).
using ReadAt = std::function<std::vector<std::uint8_t>(std::uint64_t offset, std::size_t length)>;

// True when `head` (the first bytes of a file) begins like an icon or
// cursor file.
bool looks_like_icon(std::span<const std::uint8_t> head);

// The largest entry of the icon file of `size` bytes that `read` reads (by
// area; the first of equal ones), found from the directory and the first
// bytes of each entry only. An entry's size is read from its own header,
// where the directory can only say "256 or more". Throws ImageError:
// damaged when the directory is not well formed (cut short, or an entry of
// no bytes or outside the file): a file that cannot be taken apart here is
// refused, never handed to a loader to take apart; too_large when the
// header of any entry declares a size above the limits.
IconEntry largest_icon_entry(const ReadAt& read, std::uint64_t size);

// The same for an icon file held in memory.
IconEntry largest_icon_entry(std::span<const std::uint8_t> file);

// The first bytes of an icon file that holds `entry` of the file alone,
// right after them: the file's header with a count of one, and the entry's
// own directory entry, pointing there.
std::vector<std::uint8_t> lone_entry_head(const ReadAt& read, const IconEntry& entry);

}  // namespace folio::image::detail
