// The picture formats the image library is asked to read, told from a
// file's first bytes, and what each file's loader will hold in memory at
// once, read from the file's own headers before any loader sees it. Only
// these formats go to the library, each to its own loader: no other loader
// is ever offered a file, so none of them reads a byte of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/rows.h"

namespace folio::image::detail {

enum class Format { png, jpeg, gif, webp, tiff, bmp, icon, other };

// The format whose signature `head` (a file's first bytes) begins with.
Format format_of(std::span<const std::uint8_t> head);

// A run of what the library reads of a file: `length` bytes of the file from
// `offset` on, or, when `bytes` is not empty, those bytes in their place.
struct Piece {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::vector<std::uint8_t> bytes;
};

// How a file goes to its loader. A loader is given only what the program
// uses of a file where the format allows it to be left out (metadata
// segments and chunks, pages and frames after the first); what it keeps of
// the rest is counted against kDecodeBytes.
struct LoadPlan {
  std::uint64_t width = 0;   // as the headers declare it
  std::uint64_t height = 0;
  // The bytes the loader holds at once: the rows the library keeps
  // (kLibraryRows), and the whole frame for a loader that decodes it whole,
  // what it reads of the file for one that takes it all in, a row of tiles.
  // Checked with check_held(), with the metadata the loader keeps beside.
  std::uint64_t held = 0;
  // The loader can decode the picture at a smaller size straight away (a
  // WebP), without holding its rows at their full size.
  bool scalable = false;
  // The size it is decoded at, as a part of its own (below 1 for a WebP
  // too large to be kept whole that is wanted smaller).
  double scale = 1.0;
  // What the loader reads of the file: its first frame or page only (a
  // GIF cut after its first frame, an animated WebP after its first, a TIFF
  // whose first directory names no next one). Empty: the file as it is.
  std::vector<Piece> view;
};

// Reads the headers of the file of `format` (jpeg, gif, webp or tiff) open
// at `descriptor`, `size` bytes long, without moving its offset (of a JPEG
// file, its markers up to the end of the picture), to be decoded no
// smaller than `at_least` where the loader can decode it smaller (a WebP
// too large to be kept whole). Throws ImageError:
// damaged when the headers cannot be read, too_large when the declared
// size is above the limits (check_declared_size) or the loader would hold
// more than kDecodeBytes (check_held), too_much_metadata when the metadata
// it keeps beside would take it above, too_many_scans for a JPEG file of
// more than kMaxJpegScans scans.
LoadPlan plan_load(int descriptor, std::uint64_t size, Format format, std::optional<AtLeast> at_least = std::nullopt);

// The copies of a metadata segment or field a loader keeps at once, at
// most: its decoder's own, and the library's copy in the picture's
// metadata, for the file's headers and again while its pixels are read
// (four of a TIFF file's XMP field, measured), and one to spare.
inline constexpr std::uint64_t kMetadataCopies = 5;

// The rows of a loader's output that the library keeps while it hands them
// on a strip at a time (its line cache, with one thread of work, which the
// layer sets): decoding a very wide picture holds that many of its rows.
inline constexpr std::uint64_t kLibraryRows = 768;

// What the ImageMagick loader holds for a width x height bitmap of `bits`
// bits a pixel: its own pixel cache of four 16-bit samples, the file's rows
// as read and as expanded, the library's copy of the frame, and the rows
// the library keeps.
std::uint64_t magick_held(std::uint64_t width, std::uint64_t height, std::uint64_t bits);

// Throws ImageError::too_large when decoding a width x height picture holds
// `held` bytes, above kDecodeBytes; the limit it names is the number of
// pixels that a picture of that kind could have within it. Throws
// ImageError::too_much_metadata when the loader keeps `metadata` bytes
// beside them, above what is left of kDecodeBytes.
void check_held(std::uint64_t width, std::uint64_t height, std::uint64_t held, std::uint64_t metadata = 0);

}  // namespace folio::image::detail
