/*
 * Picks the largest picture out of an icon file and builds the start of an icon file that holds
 * that picture alone. largest_icon_entry checks the directory, then goes through its entries,
 * reading the first bytes of each to learn its kind and size. The entry it returns carries the
 * index that lone_entry_head needs to find the same directory entry again. File bytes come through
 * the caller's ReadAt, and the overload for memory wraps its span in one.
 */
#include "image/icon.h"

#include "image/picture.h"
#include "image/png_decode.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace folio::image::detail {

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The size an entry's own header gives (`head`, its first bytes): a PNG
// file's IHDR, or a bitmap's info header (whose height counts the colour
// rows and the mask rows). Falls back to the directory's bytes, where 0
// stands for 256. A header that declares a size above the limits refuses
// the file.
void read_entry_size(IconEntry& entry, const std::uint8_t* directory_entry, const std::vector<std::uint8_t>& d) {
  // These sizes stand whenever the entry's own header is too short or gives a size that is not
  // usable.
  entry.width = directory_entry[0] ? directory_entry[0] : 256;
  entry.height = directory_entry[1] ? directory_entry[1] : 256;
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
  // The caller reads at most 40 bytes, just enough for this header; a bitmap whose header says it
  // is shorter keeps the directory's size.
  if (d.size() >= 40 && le32(&d[0]) >= 40) {
    const std::int64_t w = static_cast<std::int32_t>(le32(&d[4]));
    // Widened to 64 bits before abs, since the lowest 32-bit value has no positive counterpart. A
    // height of -64 gives 32 rows.
    const std::int64_t rows = std::abs(std::int64_t{static_cast<std::int32_t>(le32(&d[8]))}) / 2;
    check_declared_size(static_cast<std::uint64_t>(std::abs(w)), static_cast<std::uint64_t>(rows));
    if (w > 0 && w <= 65535 && rows > 0 && rows <= 65535) {
      entry.width = static_cast<int>(w);
      entry.height = static_cast<int>(rows);
    }
  }
}

[[noreturn]] void refuse_icon(const std::string& what) { throw ImageError("damaged icon data: " + what, ImageFault::damaged); }

// The bytes of the directory: its header and its entries.
std::vector<std::uint8_t> read_directory(const ReadAt& read, std::uint64_t size) {
  const std::vector<std::uint8_t> head = read(0, kHeaderSize);
  if (!looks_like_icon(head)) refuse_icon("no directory");
  const std::size_t count = le16(&head[4]);
  const std::size_t length = kHeaderSize + count * kEntrySize;
  // Checked before the read, so a short file that claims 65535 entries is refused without asking
  // for 1048566 bytes.
  if (size < length) refuse_icon("the directory is cut short");
  std::vector<std::uint8_t> directory = read(0, length);
  // The read can still come back short, and the callers index the directory by its count without
  // further checks.
  if (directory.size() < length) refuse_icon("the directory is cut short");
  return directory;
}

}  // namespace

bool looks_like_icon(std::span<const std::uint8_t> head) {
  if (head.size() < kHeaderSize) return false;
  const std::uint32_t type = le16(&head[2]);
  return le16(&head[0]) == 0 && (type == 1 || type == 2) && le16(&head[4]) > 0;
}

IconEntry largest_icon_entry(const ReadAt& read, std::uint64_t size) {
  const std::vector<std::uint8_t> directory = read_directory(read, size);
  const std::size_t count = le16(&directory[4]);
  std::optional<IconEntry> best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* dir = &directory[kHeaderSize + i * kEntrySize];
    IconEntry entry;
    entry.index = static_cast<int>(i);
    entry.size = le32(dir + 8);
    entry.offset = le32(dir + 12);
    if (entry.size == 0) refuse_icon("entry " + std::to_string(i) + " has no bytes");
    // Both fields are 32 bits wide in the file and are added in 64, so the sum cannot wrap.
    if (entry.offset + entry.size > size) refuse_icon("entry " + std::to_string(i) + " lies outside the file");
    const std::vector<std::uint8_t> head = read(entry.offset, static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, 40)));
    entry.png = is_png(head);
    read_entry_size(entry, dir, head);
    // In 64 bits, as 65535 x 65535 is already more than an int holds.
    const auto area = [](const IconEntry& e) { return std::int64_t{e.width} * e.height; };
    if (!best || area(entry) > area(*best)) best = entry;
  }
  // Always set: looks_like_icon has refused a count of zero.
  return *best;
}

IconEntry largest_icon_entry(std::span<const std::uint8_t> file) {
  return largest_icon_entry(
      [file](std::uint64_t offset, std::size_t length) {
        // Also keeps the subtraction below from wrapping.
        if (offset >= file.size()) return std::vector<std::uint8_t>();
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(offset);
        return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(length, file.size() - offset)));
      },
      file.size());
}

std::vector<std::uint8_t> lone_entry_head(const ReadAt& read, const IconEntry& entry) {
  std::vector<std::uint8_t> head = read(0, kHeaderSize);
  const std::vector<std::uint8_t> dir = read(kHeaderSize + static_cast<std::uint64_t>(entry.index) * kEntrySize, kEntrySize);
  if (head.size() < kHeaderSize || dir.size() < kEntrySize) refuse_icon("the directory is cut short");
  head[4] = 1;
  head[5] = 0;
  head.insert(head.end(), dir.begin(), dir.end());
  const std::uint32_t at = kHeaderSize + kEntrySize;
  // The offset field, lowest byte first: 6 + 16 = 22 is stored as 22, 0, 0, 0. The size field
  // beside it stays as it was, so exactly that many of the entry's bytes must follow.
  for (int i = 0; i < 4; ++i) head[kHeaderSize + 12 + i] = static_cast<std::uint8_t>(at >> (8 * i));
  return head;
}

}  // namespace folio::image::detail
