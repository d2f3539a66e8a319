#include "image/png_decode.h"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "image/picture.h"

namespace folio::image::detail {

namespace {

// Ancillary chunks above this size are skipped unread; the text and
// profiles kept while decoding (inflated ones included) may take at most
// kChunkCache bytes together, beyond that the file is refused.
constexpr std::size_t kChunkSize = std::size_t{8} << 20;
constexpr std::size_t kChunkCache = std::size_t{32} << 20;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
using Context = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;

[[noreturn]] void too_large() { throw ImageError("the picture is too large"); }

void check(int error) {
  if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) too_large();
  if (error == SPNG_ECHUNK_LIMITS) throw ImageError("the text and metadata in the file are too large");
  if (error) throw ImageError(std::string("damaged PNG data: ") + spng_strerror(error));
}

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool has_png_signature(std::FILE* file) {
  unsigned char head[8] = {};
  const bool png = std::fread(head, 1, 8, file) == 8 && std::memcmp(head, kSignature, 8) == 0;
  std::rewind(file);
  return png;
}

// True when the picture has an alpha channel or a transparent colour.
bool has_transparency(spng_ctx* ctx, const spng_ihdr& header) {
  if (header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) {
    return true;
  }
  spng_trns trns{};
  const int error = spng_get_trns(ctx, &trns);
  if (error == SPNG_ECHUNKAVAIL) return false;
  check(error);
  return true;
}

// A decoding context with the limits every PNG picture is read under.
Context new_context() {
  // The image data's zlib checksum is not checked: every IDAT chunk has a
  // CRC of its own, which is, and skipping the second sum saves a few
  // percent of the time.
  Context ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32), spng_ctx_free);
  if (!ctx) throw std::bad_alloc();
  check(spng_set_image_limits(ctx.get(), kMaxPngSide, kMaxPngSide));
  check(spng_set_chunk_limits(ctx.get(), kChunkSize, kChunkCache));
  // As libpng does, an ancillary chunk with a bad checksum is skipped.
  check(spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD));
  return ctx;
}

// Decodes the picture of a context whose source is set.
DecodedPixels decode(spng_ctx* ctx) {
  spng_ihdr header{};
  check(spng_get_ihdr(ctx, &header));
  if (std::uint64_t{header.width} * header.height > kMaxPngPixels) too_large();

  const bool alpha = has_transparency(ctx, header);
  const int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  DecodedPixels out;
  out.width = static_cast<int>(header.width);
  out.height = static_cast<int>(header.height);
  out.bands = alpha ? 4 : 3;
  check(spng_decoded_image_size(ctx, format, &out.size));
  out.pixels = allocate(out.size);
  check(spng_decode_image(ctx, out.pixels.get(), out.size, format, SPNG_DECODE_TRNS));
  return out;
}

}  // namespace

bool is_png(std::span<const std::uint8_t> data) {
  return data.size() >= sizeof kSignature && std::memcmp(data.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<DecodedPixels> decode_png(const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw ImageError(std::string("cannot read the file: ") + std::strerror(errno));
  if (!has_png_signature(file.get())) return std::nullopt;
  Context ctx = new_context();
  check(spng_set_png_file(ctx.get(), file.get()));
  return decode(ctx.get());
}

DecodedPixels decode_png(std::span<const std::uint8_t> data) {
  if (!is_png(data)) throw ImageError("damaged PNG data: no PNG signature");
  Context ctx = new_context();
  check(spng_set_png_buffer(ctx.get(), data.data(), data.size()));
  return decode(ctx.get());
}

}  // namespace folio::image::detail
