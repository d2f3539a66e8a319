// Resizing 8-bit pictures with the three-lobe Lanczos filter, reducing and
// enlarging alike, without the image library: what start-up needs to size the
// artwork, and what a repaint needs to size a wallpaper.
#pragma once

#include <cstdint>

#include "image/buffer.h"
#include "image/picture.h"
#include "image/rows.h"

namespace folio::image::detail {

// 8-bit pixels to resample, rows top to bottom without padding: `bands` is 3
// (RGB) or 4 (RGBA, alpha not premultiplied). `opaque` says every alpha is
// 255; the alpha band is then not looked at.
struct Pixels {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int bands = 4;
  bool opaque = false;
};

// `source` resampled to exactly width x height (each axis on its own, the
// aspect ratio is not kept), as RGBA rows without padding; alpha is 255
// throughout when the source is opaque.
//
// Each axis is filtered on its own. With s = source size / result size, the
// result's sample o is centred at (o + 0.5) * s in the source (sample i covers
// i .. i + 1), and source sample i weighs L((i + 0.5 - centre) / f), where
// f = max(s, 1) and L(x) = sinc(x) sinc(x / 3) for |x| < 3, else 0: when
// reducing, the kernel widens with the factor and so averages every source
// sample. The weights are scaled to sum to 1; samples beyond an edge repeat
// the edge sample. Colours are filtered premultiplied by alpha, so transparent
// pixels lend no colour. Results are rounded to the nearest integer and
// clamped to 0..255.
//
// The time is linear in the source and result sizes whatever the factors;
// large pictures are shared out among threads. Throws std::invalid_argument
// for sizes below 1 or bands other than 3 and 4, std::bad_alloc when memory
// runs out.
Buffer resample_lanczos3(const Pixels& source, int width, int height);

// resample_lanczos3() that calls `sink` on the calling thread while other
// threads resample: started() first, then rows() for runs of finished rows
// as they come, each row exactly once, each thread's rows top to bottom but
// the threads' runs in no set order. The result is the same, and so is the
// number of threads resampling; the calling thread only serves the sink.
// When `sink` throws, the other threads are waited for and its exception
// goes on.
Buffer resample_lanczos3(const Pixels& source, int width, int height, RowSink& sink);

// resample_lanczos3() of the picture that `rows` decodes, which is never
// held whole: the calling thread decodes a strip of rows at a time while
// other threads resample the strips before it, each a slice of the result's
// columns, and a strip's memory is used again once every slice is done with
// it. The result is that of resample_lanczos3() on the whole picture, with
// four bands counted as not opaque. Throws what rows.read() throws, once the
// other threads have ended.
Buffer resample_lanczos3(RowReader& rows, int width, int height);

}  // namespace folio::image::detail
