#include "image/icon.h"

#include "image/picture.h"
#include "image/png_decode.h"

#include <cstdlib>

namespace folio::image::detail {

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The size an entry's own header gives: a PNG file's IHDR, or a bitmap's
// info header (whose height counts the colour rows and the mask rows).
// Falls back to the directory's bytes, where 0 stands for 256. A header that
// declares a size above the limits refuses the file.
void read_entry_size(IconEntry& entry, const std::uint8_t* directory_entry) {
  entry.width = directory_entry[0] ? directory_entry[0] : 256;
  entry.height = directory_entry[1] ? directory_entry[1] : 256;
  const auto& d = entry.data;
  if (entry.png) {
    // Signature (8), IHDR length and type (8), then width and height.
    if (d.size() >= 24) {
      const std::uint32_t w = be32(&d[16]);
      const std::uint32_t h = be32(&d[20]);
      check_declared_size(w, h);
      if (w > 0 && h > 0) {
        entry.width = static_cast<int>(w);
        entry.height = static_cast<int>(h);
      }
    }
    return;
  }
  if (d.size() >= 40 && le32(&d[0]) >= 40) {
    const std::int64_t w = static_cast<std::int32_t>(le32(&d[4]));
    const std::int64_t rows = std::abs(std::int64_t{static_cast<std::int32_t>(le32(&d[8]))}) / 2;
    check_declared_size(static_cast<std::uint64_t>(std::abs(w)), static_cast<std::uint64_t>(rows));
    if (w > 0 && w <= 65535 && rows > 0 && rows <= 65535) {
      entry.width = static_cast<int>(w);
      entry.height = static_cast<int>(rows);
    }
  }
}

}  // namespace

bool looks_like_icon(std::span<const std::uint8_t> head) {
  if (head.size() < kHeaderSize) return false;
  const std::uint32_t type = le16(&head[2]);
  return le16(&head[0]) == 0 && (type == 1 || type == 2) && le16(&head[4]) > 0;
}

std::optional<IconEntry> largest_icon_entry(std::span<const std::uint8_t> file) {
  if (!looks_like_icon(file)) return std::nullopt;
  const std::size_t count = le16(&file[4]);
  if (file.size() < kHeaderSize + count * kEntrySize) return std::nullopt;

  std::optional<IconEntry> best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* dir = &file[kHeaderSize + i * kEntrySize];
    const std::uint64_t size = le32(dir + 8);
    const std::uint64_t offset = le32(dir + 12);
    if (size == 0 || offset + size > file.size()) return std::nullopt;
    IconEntry entry;
    entry.index = static_cast<int>(i);
    entry.data = file.subspan(offset, size);
    entry.png = is_png(entry.data);
    read_entry_size(entry, dir);
    const auto area = [](const IconEntry& e) { return std::int64_t{e.width} * e.height; };
    if (!best || area(entry) > area(*best)) best = entry;
  }
  return best;
}

}  // namespace folio::image::detail
