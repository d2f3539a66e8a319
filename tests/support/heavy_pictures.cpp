/*
 * Builds picture files in memory that are small for the pixels, pages or scans a decoder must go
 * through. Long runs of one value take a short form of the format, or one piece of data is pointed
 * to many times. LowBits packs the bit streams of WebP, GIF and deflate; zeros_deflated feeds both
 * the interlaced PNG and the tiled TIFF. The functions share no state, and sizes go into the
 * headers as given, so a caller must pass positive ones that fit the format's fields.
 */
#include "support/heavy_pictures.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "support/picture_bytes.h"

namespace folio::testing {

namespace {

// Bits packed from the least significant end of each byte on (WebP, GIF's
// LZW codes, deflate's stream).
class LowBits {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit((value >> i) & 1);
  }
  // A Huffman code of deflate, which goes in from its most significant bit.
  void put_code(std::uint32_t code, int count) {
    for (int i = count - 1; i >= 0; --i) bit((code >> i) & 1);
  }
  std::string bytes() const { return bytes_; }

 private:
  void bit(std::uint32_t b) {
    // A new byte starts only when a bit needs it, so the unused high bits of the last byte stay 0
    // and no empty byte trails.
    if (used_ == 0) bytes_ += '\0';
    if (b) bytes_.back() = static_cast<char>(static_cast<unsigned char>(bytes_.back()) | (1u << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string bytes_;
  int used_ = 0;
};

std::string le(std::uint32_t value, int size) { return little_endian(value, size); }

std::string be(std::uint32_t value, int size) {
  std::string out(static_cast<std::size_t>(size), '\0');
  put_big_endian(out, 0, value, size);
  return out;
}

std::string png_chunk(const std::string& kind, const std::string& data) {
  std::string chunk = be(static_cast<std::uint32_t>(data.size()), 4) + kind + data;
  // The checksum covers the kind and the data but not the four length bytes, hence the start at 4;
  // the length itself counts the data alone.
  return chunk + be(png_crc32(chunk, 4, chunk.size() - 4), 4);
}

}  // namespace

std::string heavy_webp_lossless(int width, int height) {
  LowBits b;
  b.put(0x2f, 8);
  // Sizes are stored less one in 14 bits, so each side can be 1 to 16384. The stream comes to 63
  // bits, 8 bytes, whatever the size.
  b.put(static_cast<std::uint32_t>(width - 1), 14);
  b.put(static_cast<std::uint32_t>(height - 1), 14);
  b.put(0, 1);  // no alpha
  b.put(0, 3);  // version
  b.put(0, 1);  // no transform
  b.put(0, 1);  // no colour cache
  b.put(0, 1);  // no meta prefix codes
  for (int i = 0; i < 5; ++i) b.put(0b0001, 4);  // a simple code of the one symbol 0: no bits a pixel
  std::string data = b.bytes();
  if (data.size() % 2) data += '\0';
  const std::string chunk = "VP8L" + le(static_cast<std::uint32_t>(data.size()), 4) + data;
  return "RIFF" + le(static_cast<std::uint32_t>(4 + chunk.size()), 4) + "WEBP" + chunk;
}

// LZW over pixels of index 0. Code 0 is a run of one; the table then gains runs of 2, 3, 4 and so
// on as codes 6, 7, 8, so a run of n is code n + 4. The first codes are 0, 6, 7, 8 for 1 + 2 + 3 +
// 4 = 10 pixels.
std::string heavy_gif(int width, int height) {
  LowBits out;
  constexpr std::uint32_t kClear = 4, kEnd = 5;
  std::uint32_t code = 6, bits = 3, longest = 1;
  out.put(kClear, static_cast<int>(bits));
  std::uint64_t left = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  while (left > 0) {
    // The longest run in the table, which grows by one with every code.
    const auto run = static_cast<std::uint32_t>(std::min<std::uint64_t>(longest, left));
    out.put(run == 1 ? 0 : run + 4, static_cast<int>(bits));
    left -= run;
    // The width must grow at the same code as in the decoder, or the rest is misread: after code 7
    // is written `code` is 8, so the next one takes 4 bits.
    if (code >= (1u << bits) && bits < 12) ++bits;
    // Codes end at 12 bits, so the table starts again before it overflows. One table holds runs of
    // 1 to 4090, which is 8,366,095 pixels. The clear code still goes out at the old width.
    if (code >= 4095) {
      out.put(kClear, static_cast<int>(bits));
      code = 6;
      bits = 3;
      longest = 1;
    } else {
      ++code;
      if (run == longest) ++longest;
    }
  }
  out.put(kEnd, static_cast<int>(bits));
  const std::string lzw = out.bytes();
  std::string blocks;
  // GIF data travels in blocks of at most 255 bytes, each after its length byte; the zero byte
  // added at the end closes the list.
  for (std::size_t at = 0; at < lzw.size(); at += 255) {
    const std::string block = lzw.substr(at, 255);
    blocks += static_cast<char>(block.size()) + block;
  }
  const std::string screen = "GIF89a" + le(static_cast<std::uint32_t>(width), 2) +
                             le(static_cast<std::uint32_t>(height), 2) + std::string("\x80\0\0", 3) +
                             std::string("\0\0\0\xff\xff\xff", 6);
  const std::string frame = "," + le(0, 2) + le(0, 2) + le(static_cast<std::uint32_t>(width), 2) +
                            le(static_cast<std::uint32_t>(height), 2) + std::string(1, '\0');
  return screen + frame + "\x02" + blocks + std::string(1, '\0') + ";";
}

// The screen has the full size but its only frame is one pixel, so the file is 35 bytes whatever
// the size. The three codes pack into the bytes 0x44 0x01.
std::string heavy_gif_screen(int width, int height) {
  LowBits lzw;
  lzw.put(4, 3);  // clear
  lzw.put(0, 3);  // the one pixel
  lzw.put(5, 3);  // end
  const std::string data = lzw.bytes();
  return "GIF89a" + le(static_cast<std::uint32_t>(width), 2) + le(static_cast<std::uint32_t>(height), 2) +
         std::string("\x80\0\0", 3) + std::string("\0\0\0\xff\xff\xff", 6) + "," + le(0, 2) + le(0, 2) + le(1, 2) +
         le(1, 2) + std::string(1, '\0') + "\x02" + static_cast<char>(data.size()) + data + std::string(1, '\0') + ";";
}

std::string zeros_deflated(std::uint64_t count) {
  LowBits b;
  b.put(1, 1);  // the final block
  b.put(1, 2);  // of fixed codes
  std::uint64_t left = count;
  // A match copies earlier output, so one literal must come before the first match at distance 1.
  // For 600 zeros that is one literal, two matches (516) and 83 more literals; each match spends
  // 13 bits on 258 bytes.
  if (left > 0) {
    b.put_code(0x30, 8);  // the literal 0
    --left;
  }
  for (; left >= 258; left -= 258) {
    b.put_code(0xc5, 8);  // length 258 (code 285)
    b.put_code(0, 5);     // distance 1
  }
  for (; left > 0; --left) b.put_code(0x30, 8);
  b.put_code(0, 7);  // end of block
  // Adler-32 of zeros needs no loop: the low sum stays at its start value 1, and the high sum
  // gains 1 a byte, so it is the count modulo 65521.
  const std::uint32_t adler = (static_cast<std::uint32_t>(count % 65521) << 16) | 1;
  return std::string("\x78\x01", 2) + b.bytes() + be(adler, 4);
}

std::string heavy_png_interlaced(int width, int height) {
  struct Pass {
    int x0, y0, dx, dy;
  };
  const Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t raw = 0;
  for (const Pass& p : passes) {
    // Rounds up the columns from x0 in steps of dx; a pass that starts beyond a small picture gets
    // 0 and must add no rows. Each row has a filter byte, also 0, before its RGB samples. An 8 by
    // 8 picture has 15 rows over the seven passes: 192 + 15 = 207 bytes.
    const std::uint64_t w = static_cast<std::uint64_t>((width - p.x0 + p.dx - 1) / p.dx);
    const std::uint64_t h = static_cast<std::uint64_t>((height - p.y0 + p.dy - 1) / p.dy);
    if (w > 0 && h > 0) raw += h * (1 + 3 * w);
  }
  const std::string header = be(static_cast<std::uint32_t>(width), 4) + be(static_cast<std::uint32_t>(height), 4) +
                             std::string("\x08\x02\x00\x00\x01", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", zeros_deflated(raw)) +
         png_chunk("IEND", "");
}

std::string heavy_jpeg_progressive(int width, int height, int components, int ac_scans) {
  const std::uint64_t blocks = static_cast<std::uint64_t>(width / 8) * static_cast<std::uint64_t>(height / 8);
  // Whole blocks in multiples of 16384 let the end-of-band runs below cover each component
  // exactly, with no shorter run left over.
  assert(width % 8 == 0 && height % 8 == 0 && blocks % 16384 == 0);
  const auto segment = [](int marker, const std::string& payload) {
    // A segment's length counts its own two bytes but not the marker.
    return std::string("\xff", 1) + static_cast<char>(marker) + be(static_cast<std::uint32_t>(payload.size() + 2), 2) +
           payload;
  };
  std::string out("\xff\xd8", 2);
  out += segment(0xdb, std::string(1, '\0') + std::string(64, '\x01'));
  std::string frame = std::string(1, '\x08') + be(static_cast<std::uint32_t>(height), 2) +
                      be(static_cast<std::uint32_t>(width), 2) + static_cast<char>(components);
  for (int id = 1; id <= components; ++id) frame += std::string{static_cast<char>(id), '\x11', '\0'};
  out += segment(0xc2, frame);
  std::string counts(16, '\0');
  counts[0] = 1;                                            // one code of one bit:
  out += segment(0xc4, std::string(1, '\0') + counts + std::string(1, '\0'));  // DC: category 0
  out += segment(0xc4, "\x10" + counts + "\xe0");          // AC: a run of 2^14 blocks or more
  std::string dc_scan(1, static_cast<char>(components));
  for (int id = 1; id <= components; ++id) dc_scan += std::string{static_cast<char>(id), '\0'};
  out += segment(0xda, dc_scan + std::string(3, '\0'));
  // Each block's DC difference is category 0, the single bit 0, so this scan grows with the
  // picture while the AC scans stay tiny.
  out += std::string(static_cast<std::size_t>((blocks * components + 7) / 8), '\0');  // one 0 bit a block
  // Each run: the code 0 and 14 extra bits of 0, a run of exactly 2^14.
  const std::uint64_t bits = blocks / 16384 * 15;
  std::string scan(static_cast<std::size_t>((bits + 7) / 8), '\0');
  // At 1024 by 1024 there are 16384 blocks, so 15 bits: the bytes 0x00 and 0x01, the last bit
  // being padding.
  if (bits % 8) scan.back() = static_cast<char>(0xff >> (bits % 8));  // padded with 1 bits
  const std::string ac = segment(0xda, std::string{'\x01', '\x01', '\0', '\x01', '\x3f', '\0'}) + scan;
  out.reserve(out.size() + static_cast<std::size_t>(ac_scans) * static_cast<std::size_t>(components) * ac.size() + 2);
  for (int i = 0; i < ac_scans; ++i) {
    for (int id = 1; id <= components; ++id) {
      out += ac;
      // Progressive AC scans carry one component each, so the copy just appended is patched. Its
      // byte 5 follows the marker (2), the length (2) and the component count (1).
      out[out.size() - ac.size() + 5] = static_cast<char>(id);  // the scan's component
    }
  }
  return out + std::string("\xff\xd9", 2);
}

std::string heavy_bmp_rle(int width, int height) {
  std::string row;
  // Each pair is a count of up to 255 and the colour index 0. A width of 600 gives 255, 255 and
  // 90, so 8 bytes a row with the end-of-line mark.
  for (int left = width; left > 0; left -= 255) row += std::string{static_cast<char>(std::min(255, left)), '\0'};
  row += std::string(2, '\0');  // end of line
  std::string pixels;
  pixels.reserve(row.size() * static_cast<std::size_t>(height) + 2);
  for (int y = 0; y < height; ++y) pixels += row;
  pixels += std::string("\0\x01", 2);  // end of bitmap
  const std::string palette = std::string(4, '\0') + std::string("\xff\xff\xff\0", 4);
  // The pixels start after the file header, the info header and the two palette entries: 14 + 40 +
  // 8 = 62.
  const std::uint32_t at = 14 + 40 + static_cast<std::uint32_t>(palette.size());
  const std::string info = le(40, 4) + le(static_cast<std::uint32_t>(width), 4) + le(static_cast<std::uint32_t>(height), 4) +
                           le(1, 2) + le(8, 2) + le(1, 4) + le(static_cast<std::uint32_t>(pixels.size()), 4) +
                           le(2835, 4) + le(2835, 4) + le(2, 4) + le(0, 4);
  return "BM" + le(at + static_cast<std::uint32_t>(pixels.size()), 4) + le(0, 4) + le(at, 4) + info + palette + pixels;
}

std::string heavy_tiff_pages(int pages) {
  struct Field {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  const Field fields[] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                          {273, 4, 8}, {277, 3, 1}, {278, 3, 1}, {279, 4, 1}};
  const std::uint32_t size = 2 + std::size(fields) * 12 + 4;
  // The header takes 8 bytes, then comes the one pixel that every page's strip points to, and a
  // pad byte that puts the first directory at the even offset 10.
  std::string out = std::string("II*\0", 4) + le(10, 4) + std::string("\x80\0", 2);
  out.reserve(out.size() + static_cast<std::size_t>(pages) * size);
  for (int i = 0; i < pages; ++i) {
    // Taken before this directory is appended, so adding its 114 bytes gives the start of the
    // next: 124 from the first page. Zero ends the chain.
    const std::uint32_t next = i + 1 < pages ? static_cast<std::uint32_t>(out.size()) + size : 0;
    out += le(std::size(fields), 2);
    for (const Field& f : fields) out += le(f.tag, 2) + le(f.type, 2) + le(1, 4) + le(f.value, 4);
    out += le(next, 4);
  }
  return out;
}

// One compressed tile of zeros is stored once, and every entry of the offsets array points to it.
// A 100 by 50 picture with tiles of 16 has 7 * 4 = 28 entries, partial tiles at the edges counted
// whole.
std::string heavy_tiff_tiles(int width, int height, int tile) {
  const std::string chunk = zeros_deflated(static_cast<std::uint64_t>(tile) * static_cast<std::uint64_t>(tile) * 3);
  const std::uint32_t count = static_cast<std::uint32_t>(((width + tile - 1) / tile) * ((height + tile - 1) / tile));
  const std::uint32_t at = 8;
  const std::uint32_t padded = static_cast<std::uint32_t>(chunk.size() + (chunk.size() & 1));
  // These offsets must follow the order in which the parts are appended below: tile, offsets, byte
  // counts, three bit depths, directory.
  const std::uint32_t offsets_at = at + padded;
  const std::uint32_t counts_at = offsets_at + 4 * count;
  const std::uint32_t bits_at = counts_at + 4 * count;
  const std::uint32_t directory = bits_at + 6;
  struct Field {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  const Field fields[] = {{256, 4, 1, static_cast<std::uint32_t>(width)}, {257, 4, 1, static_cast<std::uint32_t>(height)},
                          {258, 3, 3, bits_at}, {259, 3, 1, 8}, {262, 3, 1, 2}, {277, 3, 1, 3}, {284, 3, 1, 1},
                          {322, 4, 1, static_cast<std::uint32_t>(tile)}, {323, 4, 1, static_cast<std::uint32_t>(tile)},
                          {324, 4, count, count == 1 ? at : offsets_at},
                          {325, 4, count, count == 1 ? static_cast<std::uint32_t>(chunk.size()) : counts_at}};
  std::string out = std::string("II*\0", 4) + le(directory, 4) + chunk + std::string(padded - chunk.size(), '\0');
  for (std::uint32_t i = 0; i < count; ++i) out += le(at, 4);
  for (std::uint32_t i = 0; i < count; ++i) out += le(static_cast<std::uint32_t>(chunk.size()), 4);
  out += le(8, 2) + le(8, 2) + le(8, 2);
  out += le(std::size(fields), 2);
  for (const Field& f : fields) {
    out += le(f.tag, 2) + le(f.type, 2) + le(f.count, 4) + (f.type == 3 && f.count == 1 ? le(f.value, 2) + le(0, 2) : le(f.value, 4));
  }
  return out + le(0, 4);
}

}  // namespace folio::testing
