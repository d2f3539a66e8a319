// Picture files of a few bytes to a few megabytes whose full decoding takes
// hundreds of megabytes or more: one colour throughout, which each format
// lets be written in a few bits per row or per run. bench/heavy_pictures.py
// writes files of the same kinds for the memory benchmark.
#pragma once

#include <cstdint>
#include <string>

namespace folio::testing {

// A lossless WebP of width x height (each at most 16384): 28 bytes.
std::string heavy_webp_lossless(int width, int height);

// A GIF of one width x height frame of colour 0, LZW-coded as giflib's
// encoder does (a clear code whenever the table is full): about 12 bytes
// for every 2^16 pixels.
std::string heavy_gif(int width, int height);

// A GIF whose logical screen is width x height and whose one frame is a
// single pixel: 35 bytes.
std::string heavy_gif_screen(int width, int height);

// An Adam7-interlaced RGB PNG of width x height, all black.
std::string heavy_png_interlaced(int width, int height);

// A progressive JPEG of width x height (multiples of 8 whose block count is
// a multiple of 16384), `components` components sampled 1x1, every
// coefficient 0: a DC scan of all, then `ac_scans` AC scans of each (the
// same scan again past the first, which the decoder takes with a warning).
std::string heavy_jpeg_progressive(int width, int height, int components = 3, int ac_scans = 1);

// An 8-bit RLE-coded BMP of width x height, all black.
std::string heavy_bmp_rle(int width, int height);

// A TIFF of `pages` pages of one grey pixel each.
std::string heavy_tiff_pages(int pages);

// An RGB TIFF of width x height in deflated tiles of tile x tile, all black.
std::string heavy_tiff_tiles(int width, int height, int tile);

// zlib data of `count` zero bytes (one fixed-code block of runs).
std::string zeros_deflated(std::uint64_t count);

}  // namespace folio::testing
