/*
 * Makes synthetic pictures and writes them as PNG files: drawn_pixels computes a byte array, and
 * write_png encodes such an array in memory with libspng before handing the finished bytes to
 * write_bytes. Rows are tightly packed, so an array holds width * height * bands bytes.
 */
#include "support/picture_files.h"

#include <spng.h>

#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "support/config_files.h"

namespace folio::testing {

void write_png(const std::filesystem::path& path, int width, int height, int bands,
               const std::vector<std::uint8_t>& pixels) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = bands == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  // Each step runs only while error is 0, so the first failure's code reaches the exception below.
  int error = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (!error) error = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  if (!error) error = spng_set_ihdr(ctx.get(), &header);
  if (!error) {
    error = spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  std::size_t size = 0;
  // The buffer belongs to this function, not to the context, hence the free after writing.
  void* png = error ? nullptr : spng_get_png_buffer(ctx.get(), &size, &error);
  if (!png) throw std::runtime_error(std::string("cannot write the PNG file: ") + spng_strerror(error));
  write_bytes(path, std::string_view(static_cast<const char*>(png), size));
  std::free(png);
}

std::vector<std::uint8_t> drawn_pixels(int width, int height, int bands) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * bands);
  // The fixed seed repeats the same noise on every call.
  std::mt19937 random(11);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &out[(static_cast<std::size_t>(y) * width + x) * bands];
      const bool disc = std::hypot(x - width * 0.6, y - height * 0.4) < height * 0.3;
      const bool line = x % 41 == 7 || y % 37 == 5;
      p[0] = static_cast<std::uint8_t>(line ? 10 : disc ? 240 : 255 * x / width);
      p[1] = static_cast<std::uint8_t>(line ? 10 : disc ? 200 : 255 * y / height);
      p[2] = static_cast<std::uint8_t>(random() & 255);
      // One diagonal in three of 16 x 16 blocks is fully transparent; elsewhere alpha stays within
      // 56 to 255, so x = 20, y = 0 gives 235.
      if (bands == 4) p[3] = static_cast<std::uint8_t>((x / 16 + y / 16) % 3 == 0 ? 0 : 255 - (x + y) % 200);
    }
  }
  return out;
}

}  // namespace folio::testing
