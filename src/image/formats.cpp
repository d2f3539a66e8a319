#include "image/formats.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "image/icon.h"
#include "image/picture.h"

namespace folio::image::detail {

namespace {
// (A namespace of its own: other files of the layer have helpers of these
// names, and the build may compile them together.)
namespace headers {

[[noreturn]] void damaged(const std::string& what) { throw ImageError(what, ImageFault::damaged); }

// Up to `length` bytes of the file from `offset` on (fewer at its end).
std::vector<std::uint8_t> read_at(int descriptor, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(descriptor, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ImageError(std::string("cannot read the file: ") + std::strerror(errno), ImageFault::unreadable);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The file read forward from an offset, a buffer at a time.
class Cursor {
 public:
  Cursor(int descriptor, std::uint64_t size, std::uint64_t at) : descriptor_(descriptor), size_(size), at_(at) {}
  std::uint64_t at() const { return at_; }
  void skip(std::uint64_t count) { at_ += count; }
  // True while there are bytes left.
  bool more() const { return at_ < size_; }
  // The next byte; throws damaged past the end.
  std::uint8_t byte(const char* what) {
    if (at_ >= size_ || !fill()) damaged(what);
    return buffer_[static_cast<std::size_t>(at_++ - from_)];
  }
  // Moves on to the next marker of a JPEG file's entropy-coded data: a 0xff
  // byte followed by one that is neither 0 (a 0xff of the data), a restart
  // marker nor another 0xff (a fill byte). False when the file ends first.
  bool to_marker() {
    for (;;) {
      if (at_ >= size_ || !fill()) return false;
      const std::uint8_t* here = buffer_.data() + (at_ - from_);
      const std::size_t left = buffer_.size() - static_cast<std::size_t>(at_ - from_);
      const auto* found = static_cast<const std::uint8_t*>(std::memchr(here, 0xff, left));
      if (!found) {
        at_ += left;
        continue;
      }
      at_ += static_cast<std::uint64_t>(found - here);
      const std::uint64_t marker_at = at_;
      ++at_;
      if (at_ >= size_ || !fill()) return false;
      const std::uint8_t next = buffer_[static_cast<std::size_t>(at_ - from_)];
      if (next == 0xff) continue;  // a fill byte: the marker may come next
      if (next == 0x00 || (next >= 0xd0 && next <= 0xd7)) {
        ++at_;
        continue;
      }
      at_ = marker_at;
      return true;
    }
  }

 private:
  // Makes the buffer hold the byte at at_; false when the file ends first.
  bool fill() {
    if (at_ >= from_ && at_ < from_ + buffer_.size()) return true;
    from_ = at_;
    buffer_ = read_at(descriptor_, at_, static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, size_ - at_)));
    return !buffer_.empty();
  }

  static constexpr std::uint64_t kBuffer = 64 * 1024;
  int descriptor_;
  std::uint64_t size_;
  std::uint64_t at_;
  std::uint64_t from_ = 0;
  std::vector<std::uint8_t> buffer_;
};

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | (std::uint32_t{p[2]} << 16); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

std::uint64_t area(std::uint64_t width, std::uint64_t height) { return width * height; }

// The rows of the loader's output that the library keeps, of `bytes` a pixel.
std::uint64_t library_rows(std::uint64_t width, std::uint64_t bytes) { return kLibraryRows * width * bytes; }

// The file's own bytes from `offset` on, `length` of them.
Piece run(std::uint64_t offset, std::uint64_t length) { return Piece{offset, length, {}}; }
Piece literal(std::vector<std::uint8_t> bytes) { return Piece{0, bytes.size(), std::move(bytes)}; }

// A view of a file made by leaving parts of it out, from its start on.
class Cuts {
 public:
  // Leaves out the file's bytes from `from` up to `to` (from at least where
  // the last cut ended).
  void leave_out(std::uint64_t from, std::uint64_t to) {
    if (from > next_) keep(run(next_, from - next_));
    next_ = to;
    cut_ = true;
  }
  // Puts `bytes` in place of what was left out last.
  void put(std::vector<std::uint8_t> bytes) {
    keep(literal(std::move(bytes)));
    cut_ = true;
  }
  // The view of the file up to `end`, of `size` bytes in all: empty (the
  // file as it is) when nothing was left out or put in and `end` is its end.
  std::vector<Piece> view(std::uint64_t end, std::uint64_t size) {
    if (!cut_ && end >= size) return {};
    if (end > next_) keep(run(next_, end - next_));
    next_ = end;
    return std::move(pieces_);
  }
  // The bytes of the view up to `end`.
  std::uint64_t length(std::uint64_t end) const { return kept_ + (end > next_ ? end - next_ : 0); }

 private:
  void keep(Piece piece) {
    kept_ += piece.length;
    pieces_.push_back(std::move(piece));
  }
  std::vector<Piece> pieces_;
  std::uint64_t next_ = 0;
  std::uint64_t kept_ = 0;
  bool cut_ = false;
};

// ------------------------------------------------------------ JPEG

// Baseline files are decoded a few rows at a time. A progressive file, and
// a sequential one whose components come in scans of their own, are first
// read whole into the decoder's table of coefficients: two bytes for each
// of the 64 of every block of every component.
//
// The decoder keeps every APPn and COM segment it meets, before the first
// scan and between scans (the library asks it to), and the library copies
// those it knows into the picture's metadata. None of them changes a
// pixel but three, which the loader is given: the first APP0 (JFIF) and
// APP14 (Adobe: how the colours are coded) segments, which the decoder
// reads itself, and an ICC profile (APP2, in numbered parts), which the
// library uses to convert CMYK pictures: the first part of each number is
// kept. Every other such segment is left out of what the loader reads,
// as is anything after the end of the picture.
//
// The whole file is walked to count its scans (the entropy-coded data
// looked through for the next marker): a file of more than kMaxJpegScans
// is refused before the loader sees it.
LoadPlan plan_jpeg(int descriptor, std::uint64_t size) {
  Cursor in(descriptor, size, 2);
  const char* cut = "damaged JPEG data: the headers end before the first scan";
  struct Component {
    std::uint32_t h, v;
  };
  std::vector<Component> components;
  std::uint32_t width = 0, height = 0;
  bool progressive = false;
  LoadPlan plan;
  bool planned = false;  // the first scan was met
  std::uint64_t scans = 0;
  std::uint64_t metadata = 0;
  bool jfif = false, adobe = false;
  std::vector<bool> icc_parts(256, false);
  Cuts cuts;
  std::uint64_t end = size;
  for (;;) {
    // Past the first scan, a file that ends early is the loader's to report.
    if (planned && !in.more()) break;
    const std::uint64_t segment_at = in.at();
    if (in.byte(cut) != 0xff) damaged("damaged JPEG data: no marker where one belongs");
    if (planned && !in.more()) break;
    std::uint8_t marker = in.byte(cut);
    while (marker == 0xff) {
      if (planned && !in.more()) break;
      marker = in.byte(cut);
    }
    if (marker == 0xff) break;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // markers without a segment
    if (marker == 0xd9) {
      if (!planned) damaged(cut);
      end = in.at();
      break;
    }
    if (planned && in.at() + 2 > size) break;
    const std::uint32_t length = (std::uint32_t{in.byte(cut)} << 8) | in.byte(cut);
    if (length < 2) damaged("damaged JPEG data: a segment shorter than its own length");
    const std::uint64_t segment_end = in.at() + length - 2;
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame && components.empty()) {
      std::uint8_t bytes[6];
      for (std::uint8_t& b : bytes) b = in.byte(cut);
      height = be16(&bytes[1]);
      width = be16(&bytes[3]);
      const int count = bytes[5];
      if (count < 1 || length < 8u + 3u * count) damaged("damaged JPEG data: a frame header without components");
      for (int i = 0; i < count; ++i) {
        in.byte(cut);
        const std::uint8_t sampling = in.byte(cut);
        in.byte(cut);
        const Component c{std::max<std::uint32_t>(1, sampling >> 4), std::max<std::uint32_t>(1, sampling & 15)};
        components.push_back(c);
      }
      progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
      in.skip(length - 8 - 3u * count);
      continue;
    }
    if ((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe) {
      // The segment's first bytes say what it is.
      std::uint8_t sign[14] = {};
      const std::uint32_t signed_bytes = std::min<std::uint32_t>(length - 2, sizeof sign);
      if (segment_end > size) {
        if (!planned) damaged(cut);
        break;
      }
      for (std::uint32_t i = 0; i < signed_bytes; ++i) sign[i] = in.byte(cut);
      bool keep = false;
      if (marker == 0xe0 && !jfif) {
        keep = jfif = true;
      } else if (marker == 0xee && !adobe) {
        keep = adobe = true;
      } else if (marker == 0xe2 && signed_bytes == sizeof sign && std::memcmp(sign, "ICC_PROFILE", 12) == 0 &&
                 sign[12] != 0 && !icc_parts[sign[12]]) {
        keep = icc_parts[sign[12]] = true;
      }
      if (keep) {
        metadata += length;
      } else {
        cuts.leave_out(segment_at, segment_end);
      }
      in.skip(length - 2 - signed_bytes);
      continue;
    }
    if (marker == 0xda) {
      if (components.empty()) damaged("damaged JPEG data: a scan before the frame header");
      if (++scans > kMaxJpegScans) throw ImageError::too_many_scans(scans);
      if (length < 3) damaged("damaged JPEG data: a scan header without components");
      if (!planned) {
        const std::uint32_t in_scan = in.byte(cut);
        in.skip(length - 3);
        plan.width = width;
        plan.height = height;
        if (width == 0 || height == 0) damaged("damaged JPEG data: the frame header gives no size");
        check_declared_size(width, height);
        plan.held = library_rows(width, components.size());
        if (progressive || in_scan < components.size()) {
          std::uint32_t h_max = 1, v_max = 1;
          for (const Component& c : components) {
            h_max = std::max(h_max, c.h);
            v_max = std::max(v_max, c.v);
          }
          for (const Component& c : components) {
            const auto round_up = [](std::uint64_t n, std::uint64_t to) { return (n + to - 1) / to * to; };
            const std::uint64_t across = (std::uint64_t{width} * c.h + h_max * 8 - 1) / (h_max * 8);
            const std::uint64_t down = (std::uint64_t{height} * c.v + v_max * 8 - 1) / (v_max * 8);
            plan.held += round_up(across, c.h) * round_up(down, c.v) * 64 * 2;
          }
        }
        check_held(width, height, plan.held);
        planned = true;
      } else {
        in.skip(length - 2);
      }
      // The scan's data runs up to the next marker.
      if (!in.to_marker()) break;
      continue;
    }
    in.skip(length - 2);
  }
  check_held(width, height, plan.held, metadata * kMetadataCopies);
  plan.view = cuts.view(end, size);
  return plan;
}

// ------------------------------------------------------------ GIF

// The library decodes a GIF's frames onto a canvas of the whole picture,
// from the file's data read in whole: it is given the file up to the end
// of its first frame only, and of the extensions before it only those that
// say how the frame is drawn (its transparent colour): comments, text and
// application data are left out.
LoadPlan plan_gif(int descriptor, std::uint64_t size) {
  const char* cut = "damaged GIF data: the file ends before its first frame does";
  const std::vector<std::uint8_t> head = read_at(descriptor, 0, 13);
  if (head.size() < 13) damaged(cut);
  std::uint64_t width = le16(&head[6]);
  std::uint64_t height = le16(&head[8]);
  Cursor in(descriptor, size, 13);
  if (head[10] & 0x80) in.skip(3u << ((head[10] & 7) + 1));
  const auto skip_blocks = [&] {
    for (std::uint8_t n = in.byte(cut); n != 0; n = in.byte(cut)) in.skip(n);
  };
  Cuts cuts;
  for (;;) {
    const std::uint64_t block_at = in.at();
    const std::uint8_t introducer = in.byte(cut);
    if (introducer == 0x21) {
      const std::uint8_t label = in.byte(cut);
      skip_blocks();
      if (label != 0xf9) cuts.leave_out(block_at, in.at());
    } else if (introducer == 0x2c) {
      std::uint8_t bytes[9];
      for (std::uint8_t& b : bytes) b = in.byte(cut);
      width = std::max<std::uint64_t>(width, std::uint64_t{le16(&bytes[0])} + le16(&bytes[4]));
      height = std::max<std::uint64_t>(height, std::uint64_t{le16(&bytes[2])} + le16(&bytes[6]));
      if (bytes[8] & 0x80) in.skip(3u << ((bytes[8] & 7) + 1));
      in.byte(cut);  // the code size
      skip_blocks();
      break;
    } else {
      damaged("damaged GIF data: no frame");
    }
  }
  const std::uint64_t end = in.at();
  if (end > size) damaged(cut);
  LoadPlan plan;
  plan.width = width;
  plan.height = height;
  check_declared_size(width, height);
  // The canvas and the frame being drawn on it, four bytes a pixel each,
  // and the data.
  plan.held = area(width, height) * 6 + cuts.length(end) + 1 + library_rows(width, 4);
  check_held(width, height, plan.held);
  if (end + 1 < size) {
    // The trailer in place of the frames that follow.
    cuts.leave_out(end, size);
    cuts.put({0x3b});
  }
  plan.view = cuts.view(size, size);
  return plan;
}

// ------------------------------------------------------------ WebP

// Every WebP too large to be kept whole is decoded at the smallest size
// that still covers the one wanted. The library decodes the whole frame at
// that size, and keeps it four times over meanwhile (its frame, its canvas
// and what is read of them: 16 bytes a pixel, measured); the decoder of a
// lossless picture, of one with alpha and of an animation's frame holds it
// at its own size beside, four bytes a pixel; a lossy one's decoder a few
// rows. The library takes the file's data in whole, and copies
// the profile and metadata chunks it finds into the picture's metadata: it
// is given only the chunks that make the picture (of an animation, its
// first frame), with the RIFF size told anew and the extended header's
// flags of the chunks left out cleared. The program shows the picture as
// its colours are (a WebP is always RGB), so its ICC profile is not used.
LoadPlan plan_webp(int descriptor, std::uint64_t size, std::optional<AtLeast> at_least) {
  const char* cut = "damaged WebP data: the file ends inside its headers";
  const auto chunk_at = [&](std::uint64_t offset) {
    std::vector<std::uint8_t> bytes = read_at(descriptor, offset, 8 + 10);
    if (bytes.size() < 8) damaged(cut);
    return bytes;
  };
  const auto next = [](std::uint64_t offset, const std::vector<std::uint8_t>& chunk) {
    const std::uint64_t length = le32(&chunk[4]);
    return offset + 8 + length + (length & 1);
  };
  std::uint64_t at = 12;
  std::vector<std::uint8_t> chunk = chunk_at(at);
  LoadPlan plan;
  const auto is = [&](const char* fourcc) { return std::memcmp(chunk.data(), fourcc, 4) == 0; };
  plan.scalable = true;
  // The chunks the loader is given, as (offset, end) in the file, after
  // the RIFF header and an extended header of its own.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
  const auto keep = [&] { kept.emplace_back(at, std::min(size, next(at, chunk))); };
  std::vector<std::uint8_t> extended;  // the extended header with its flags cleared
  bool whole_frame = false;  // the decoder holds the frame at its own size
  if (is("VP8 ")) {
    if (chunk.size() < 18 || chunk[11] != 0x9d || chunk[12] != 0x01 || chunk[13] != 0x2a) damaged(cut);
    plan.width = le16(&chunk[14]) & 0x3fff;
    plan.height = le16(&chunk[16]) & 0x3fff;
    keep();
  } else if (is("VP8L")) {
    if (chunk.size() < 13 || chunk[8] != 0x2f) damaged(cut);
    const std::uint32_t bits = le32(&chunk[9]);
    plan.width = (bits & 0x3fff) + 1;
    plan.height = ((bits >> 14) & 0x3fff) + 1;
    whole_frame = true;
    keep();
  } else if (is("VP8X")) {
    if (chunk.size() < 18) damaged(cut);
    const std::uint8_t flags = chunk[8];
    plan.width = std::uint64_t{le24(&chunk[12])} + 1;
    plan.height = std::uint64_t{le24(&chunk[15])} + 1;
    check_declared_size(plan.width, plan.height);
    const bool animation = flags & 0x02;
    const bool alpha = flags & 0x10;
    // Of the flags, alpha and animation stay: ICC profile, EXIF and XMP go
    // with their chunks.
    extended.assign(chunk.begin(), chunk.begin() + 9);
    extended[8] = static_cast<std::uint8_t>(flags & 0x12);
    const std::uint64_t header_end = std::min(size, next(at, chunk));
    const std::uint64_t header_at = at;
    // The first frame of an animation (after its ANIM chunk), or the
    // picture's own data (after its alpha, where it has one of its own).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> before;
    for (at = next(at, chunk); at < size; at = next(at, chunk)) {
      chunk = chunk_at(at);
      if (animation && is("ANMF")) break;
      if (!animation && (is("VP8 ") || is("VP8L"))) break;
      if ((animation && is("ANIM") && !before) || (!animation && is("ALPH"))) {
        before.emplace(at, std::min(size, next(at, chunk)));
      }
    }
    if (at >= size) damaged("damaged WebP data: no picture in the file");
    kept.emplace_back(header_at + 9, header_end);
    if (before) kept.push_back(*before);
    keep();
    whole_frame = animation || alpha || is("VP8L");
  } else {
    damaged("damaged WebP data: an unknown first chunk");
  }
  if (plan.width == 0 || plan.height == 0) damaged("damaged WebP data: no size");
  check_declared_size(plan.width, plan.height);
  std::uint64_t length = 12 + extended.size();
  for (const auto& [from, to] : kept) length += to - from;
  if (at_least && area(plan.width, plan.height) > kWholePixels) {
    const double scale = std::max(static_cast<double>(at_least->width) / static_cast<double>(plan.width),
                                  static_cast<double>(at_least->height) / static_cast<double>(plan.height));
    plan.scale = std::min(1.0, scale * 1.001);
  }
  const auto scaled = [&](std::uint64_t side) {
    return std::min(side, static_cast<std::uint64_t>(std::ceil(static_cast<double>(side) * plan.scale)));
  };
  const std::uint64_t decoded_width = scaled(plan.width);
  plan.held = (whole_frame ? area(plan.width, plan.height) * 4 : 0) +
              area(decoded_width, scaled(plan.height)) * 16 + length + library_rows(decoded_width, 4);
  check_held(plan.width, plan.height, plan.held);
  if (length < size) {
    const std::uint64_t riff = length - 8;
    plan.view = {run(0, 4),
                 literal({static_cast<std::uint8_t>(riff), static_cast<std::uint8_t>(riff >> 8),
                          static_cast<std::uint8_t>(riff >> 16), static_cast<std::uint8_t>(riff >> 24)}),
                 run(8, 4)};
    if (!extended.empty()) plan.view.push_back(literal(std::move(extended)));
    for (const auto& [from, to] : kept) plan.view.push_back(run(from, to - from));
  }
  return plan;
}

// ------------------------------------------------------------ TIFF

// The library counts a TIFF file's pages by reading every directory: it is
// given the file with its first directory naming no next one. Strips are
// read a few rows at a time; tiles a row of them at a time, which the
// library keeps and converts beside the rows being read. The first
// directory's fields are read in whole and kept while the file is open
// (the offsets and sizes of strips and tiles as eight bytes each), and the
// library copies the profiles and metadata among them: all of them are
// counted.
LoadPlan plan_tiff(int descriptor, std::uint64_t size) {
  const char* cut = "damaged TIFF data: the first directory is cut or missing";
  const std::vector<std::uint8_t> head = read_at(descriptor, 0, 16);
  if (head.size() < 8) damaged(cut);
  const bool big_endian = head[0] == 'M';
  const auto number = [big_endian](const std::uint8_t* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= std::uint64_t{p[big_endian ? bytes - 1 - i : i]} << (8 * i);
    }
    return value;
  };
  const bool big = number(&head[2], 2) == 43;
  if (big && head.size() < 16) damaged(cut);
  const std::uint64_t directory = big ? number(&head[8], 8) : number(&head[4], 4);
  const int count_bytes = big ? 8 : 2;
  const int entry_bytes = big ? 20 : 12;
  const int value_bytes = big ? 8 : 4;
  const std::vector<std::uint8_t> count_field = read_at(descriptor, directory, count_bytes);
  if (count_field.size() < static_cast<std::size_t>(count_bytes)) damaged(cut);
  const std::uint64_t count = number(count_field.data(), count_bytes);
  if (count == 0 || count > 65535) damaged("damaged TIFF data: a first directory of " + std::to_string(count) + " entries");
  const std::uint64_t entries_at = directory + count_bytes;
  const std::uint64_t next_at = entries_at + count * entry_bytes;
  std::vector<std::uint8_t> entries = read_at(descriptor, entries_at, static_cast<std::size_t>(count * entry_bytes));
  if (entries.size() < count * entry_bytes) damaged(cut);

  std::uint64_t width = 0, height = 0, samples = 1, bits = 1, tile_width = 0, tile_length = 0;
  std::uint64_t metadata = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = &entries[i * entry_bytes];
    const std::uint32_t tag = static_cast<std::uint32_t>(number(e, 2));
    const std::uint32_t type = static_cast<std::uint32_t>(number(e + 2, 2));
    const std::uint64_t n = big ? number(e + 4, 8) : number(e + 4, 4);
    {
      // The field's values as the file holds them (a type unknown to the
      // reader is passed over), and as they are kept.
      static constexpr std::uint8_t kTypeBytes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
      const std::uint64_t type_bytes = type < std::size(kTypeBytes) ? kTypeBytes[type] : 0;
      const std::uint64_t values = std::min<std::uint64_t>(n, std::uint64_t{1} << 40);
      const bool striles = tag == 273 || tag == 279 || tag == 324 || tag == 325;
      if (type_bytes > 0 && (striles || values * type_bytes > static_cast<std::uint64_t>(value_bytes))) {
        metadata += values * (striles ? 8 : type_bytes);
      }
    }
    const std::uint8_t* value = e + (big ? 12 : 8);
    // The first value of a SHORT, LONG or LONG8 field held in the entry.
    const auto first = [&]() -> std::uint64_t {
      if (type == 3) return number(value, 2);
      if (type == 4 || type == 9) return number(value, 4);
      if (type == 16 || type == 17) return big ? number(value, 8) : 0;
      return 0;
    };
    switch (tag) {
      case 256: width = first(); break;
      case 257: height = first(); break;
      case 277: samples = std::max<std::uint64_t>(1, first()); break;
      case 322: tile_width = std::min<std::uint64_t>(first(), std::uint64_t{1} << 20); break;
      case 323: tile_length = std::min<std::uint64_t>(first(), std::uint64_t{1} << 20); break;
      case 258: {
        // Bits of each sample: in the entry when they fit, else where it points.
        if (type != 3 || n == 0) break;
        std::vector<std::uint8_t> values;
        if (n * 2 <= static_cast<std::uint64_t>(value_bytes)) {
          values.assign(value, value + n * 2);
        } else {
          values = read_at(descriptor, number(value, value_bytes), static_cast<std::size_t>(std::min<std::uint64_t>(n, 65535) * 2));
        }
        bits = 1;
        for (std::size_t k = 0; k + 1 < values.size(); k += 2) bits = std::max<std::uint64_t>(bits, number(&values[k], 2));
        break;
      }
      default: break;
    }
  }
  if (width == 0 || height == 0) damaged("damaged TIFF data: the first directory gives no size");
  LoadPlan plan;
  plan.width = width;
  plan.height = height;
  check_declared_size(width, height);
  const std::uint64_t sample_bytes = (std::min<std::uint64_t>(bits, 64) + 7) / 8;
  plan.held = library_rows(width, samples * sample_bytes);
  if (tile_width > 0 && tile_length > 0) {
    const std::uint64_t across = (width + tile_width - 1) / tile_width * tile_width;
    plan.held += 3 * tile_length * across * samples * sample_bytes;
  }
  check_held(width, height, plan.held, metadata * kMetadataCopies);
  const std::vector<std::uint8_t> next = read_at(descriptor, next_at, value_bytes);
  if (next.size() == static_cast<std::size_t>(value_bytes) && number(next.data(), value_bytes) != 0) {
    plan.view = {run(0, next_at), literal(std::vector<std::uint8_t>(value_bytes, 0)),
                 run(next_at + value_bytes, size - next_at - value_bytes)};
  }
  return plan;
}

}  // namespace headers
}  // namespace

Format format_of(std::span<const std::uint8_t> head) {
  const auto starts = [&](std::initializer_list<int> bytes) {
    if (head.size() < bytes.size()) return false;
    std::size_t i = 0;
    for (const int b : bytes) {
      if (b >= 0 && head[i] != b) return false;
      ++i;
    }
    return true;
  };
  if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return Format::png;
  if (starts({0xff, 0xd8, 0xff})) return Format::jpeg;
  if (starts({'G', 'I', 'F', '8', -1, 'a'}) && (head[4] == '7' || head[4] == '9')) return Format::gif;
  if (starts({'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'})) return Format::webp;
  if (starts({'I', 'I', '*', 0}) || starts({'M', 'M', 0, '*'}) || starts({'I', 'I', '+', 0}) ||
      starts({'M', 'M', 0, '+'})) {
    return Format::tiff;
  }
  if (starts({'B', 'M'})) return Format::bmp;
  if (looks_like_icon(head)) return Format::icon;
  return Format::other;
}

LoadPlan plan_load(int descriptor, std::uint64_t size, Format format, std::optional<AtLeast> at_least) {
  switch (format) {
    case Format::jpeg: return headers::plan_jpeg(descriptor, size);
    case Format::gif: return headers::plan_gif(descriptor, size);
    case Format::webp: return headers::plan_webp(descriptor, size, at_least);
    case Format::tiff: return headers::plan_tiff(descriptor, size);
    default: break;
  }
  throw ImageError("not a picture in a known format", ImageFault::not_a_picture);
}

std::uint64_t magick_held(std::uint64_t width, std::uint64_t height, std::uint64_t bits) {
  const std::uint64_t file_bytes = std::clamp<std::uint64_t>((bits + 7) / 8, 1, 8);
  return width * height * (8 + 2 * file_bytes + 4) + headers::library_rows(width, 4);
}

void check_held(std::uint64_t width, std::uint64_t height, std::uint64_t held, std::uint64_t metadata) {
  if (held > kDecodeBytes) {
    // At most kMaxPixels (2^28) pixels get here, and kDecodeBytes is below
    // 2^32: the product fits.
    throw ImageError::too_large(width, height, width * height * kDecodeBytes / held);
  }
  if (metadata > kDecodeBytes - held) throw ImageError::too_much_metadata(metadata, kDecodeBytes - held);
}

}  // namespace folio::image::detail
