#include "image/png_decode.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/picture.h"

namespace folio::image::detail {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

[[noreturn]] void damaged(const std::string& why) { throw ImageError("damaged PNG data: " + why); }

// The Paeth predictor, written without branches on the data.
inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  const int ab = pb < pa ? b : a;
  const int min_ab = pb < pa ? pb : pa;
  return pc < min_ab ? c : ab;
}

// Undoes the filter of one row in place; `prior` is the row above, already
// undone (a row of zeros for the first row). Each byte depends on the one
// Bpp bytes to its left, so the first pixel is done apart and the loops
// below run without bounds tests.
template <int Bpp>
void unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  switch (filter) {
    case 0:
      return;
    case 1:
      for (std::size_t i = Bpp; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - Bpp]);
      return;
    case 2:
      for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < Bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (prior[i] >> 1));
      for (std::size_t i = Bpp; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - Bpp] + prior[i]) >> 1));
      }
      return;
    case 4:
      for (std::size_t i = 0; i < Bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      for (std::size_t i = Bpp; i < length; i += Bpp) {
        for (int k = 0; k < Bpp; ++k) {
          row[i + k] = static_cast<std::uint8_t>(row[i + k] + paeth(row[i + k - Bpp], prior[i + k], prior[i + k - Bpp]));
        }
      }
      return;
    default:
      damaged("unknown row filter " + std::to_string(filter));
  }
}

}  // namespace

std::optional<PngPixels> decode_simple_png(std::uint8_t* bytes, std::size_t size) {
  if (size < 8 + 25 || std::memcmp(bytes, kSignature, 8) != 0) return std::nullopt;
  // IHDR must come first.
  const std::uint8_t* ihdr = bytes + 8;
  if (be32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return std::nullopt;
  if (libdeflate_crc32(0, ihdr + 4, 17) != be32(ihdr + 21)) damaged("bad checksum in IHDR");
  const std::uint32_t width = be32(ihdr + 8);
  const std::uint32_t height = be32(ihdr + 12);
  const int depth = ihdr[16];
  const int colour = ihdr[17];
  if (depth != 8 || (colour != 2 && colour != 6) || ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] != 0) {
    return std::nullopt;
  }
  // Sizes beyond this (a gigabyte of pixels) are left to the library.
  if (width == 0 || height == 0 || static_cast<std::uint64_t>(width) * height > (std::uint64_t{1} << 28)) {
    return std::nullopt;
  }

  // Find the chunks first; a transparent colour or an unknown critical chunk
  // sends the file to the library before anything is changed.
  struct Span {
    std::size_t at, length;
  };
  std::vector<Span> image_data;
  std::size_t at = 8 + 25;
  bool ended = false;
  while (!ended) {
    if (at + 12 > size) damaged("the file ends before its last chunk");
    const std::uint32_t length = be32(bytes + at);
    const std::uint8_t* type = bytes + at + 4;
    if (length > size - at - 12) damaged("the file ends inside a chunk");
    const std::uint8_t* data = bytes + at + 8;
    const bool critical = (type[0] & 0x20) == 0;
    if (libdeflate_crc32(0, type, length + 4) != be32(data + length)) {
      // As libpng does, an ancillary chunk with a bad checksum is skipped.
      if (critical) damaged("bad checksum in chunk " + std::string(reinterpret_cast<const char*>(type), 4));
      at += 12 + length;
      continue;
    }
    if (std::memcmp(type, "IDAT", 4) == 0) {
      image_data.push_back({at + 8, length});
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (std::memcmp(type, "tRNS", 4) == 0 || critical) {
      return std::nullopt;  // PLTE, a transparent colour, or a critical chunk we do not know
    }
    at += 12 + length;
  }

  // The pieces of image data moved together, in place, into one stream.
  std::size_t compressed = 0;
  for (const Span& piece : image_data) {
    std::memmove(bytes + compressed, bytes + piece.at, piece.length);
    compressed += piece.length;
  }

  const int bands = colour == 6 ? 4 : 3;
  const std::size_t row = static_cast<std::size_t>(width) * bands;
  const std::size_t filtered = (row + 1) * height;
  PngPixels out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.bands = bands;
  out.size = row * height;
  out.pixels = allocate(filtered);

  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) throw ImageError("cannot start the PNG decompressor");
  std::size_t produced = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress(inflater.get(), bytes, compressed, out.pixels.get(), filtered, &produced);
  if (result != LIBDEFLATE_SUCCESS || produced != filtered) damaged("the image data is cut or corrupt");

  // Undo the filters row by row and close the gaps the filter bytes leave:
  // row y moves from y * (row + 1) + 1 to y * row, after the row above it.
  std::uint8_t* base = out.pixels.get();
  const std::vector<std::uint8_t> zeros(row, 0);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* source = base + y * (row + 1);
    const std::uint8_t filter = source[0];
    const std::uint8_t* prior = y == 0 ? zeros.data() : base + (y - 1) * row;
    if (bands == 3) {
      unfilter<3>(filter, source + 1, prior, row);
    } else {
      unfilter<4>(filter, source + 1, prior, row);
    }
    std::memmove(base + y * row, source + 1, row);
  }
  return out;
}

}  // namespace folio::image::detail
