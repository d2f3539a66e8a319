#include "image/png_decode.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/formats.h"
#include "image/picture.h"

namespace folio::image::detail {

namespace {

// Ancillary chunks above this size are skipped unread; the text and
// profiles kept while decoding (inflated ones included) may take at most
// kChunkCache bytes together, beyond that the file is refused.
constexpr std::size_t kChunkSize = std::size_t{8} << 20;
constexpr std::size_t kChunkCache = std::size_t{32} << 20;

using Context = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;

[[noreturn]] void damaged(const std::string& what) { throw ImageError(what, ImageFault::damaged); }

void check(int error) {
  if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) {
    throw ImageError("the picture is too large", ImageFault::too_large);
  }
  if (error == SPNG_ECHUNK_LIMITS) damaged("the text and metadata in the file are too large");
  if (error) damaged(std::string("damaged PNG data: ") + spng_strerror(error));
}

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t big_endian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The size the header declares, checked before the library reads anything:
// the limits hold for every format alike, and the refusal names the size.
void check_declared(std::span<const std::uint8_t> head) {
  if (head.size() < kPngHead || std::memcmp(&head[12], "IHDR", 4) != 0) return;  // the library says what is wrong
  check_declared_size(big_endian(&head[16]), big_endian(&head[20]));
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
  check(spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide));
  check(spng_set_chunk_limits(ctx.get(), kChunkSize, kChunkCache));
  // As libpng does, an ancillary chunk with a bad checksum is skipped.
  check(spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD));
  return ctx;
}

// A file read forward only: the bytes read before the library took it over
// come first.
struct FileStream {
  FileHandle file{nullptr, std::fclose};
  std::vector<std::uint8_t> head;
  std::size_t head_used = 0;
  std::uint64_t left = 0;  // what may be read of the file after the head

  static int read(spng_ctx*, void* user, void* to, std::size_t length) {
    auto* self = static_cast<FileStream*>(user);
    auto* out = static_cast<std::uint8_t*>(to);
    const std::size_t from_head = std::min(length, self->head.size() - self->head_used);
    std::memcpy(out, self->head.data() + self->head_used, from_head);
    self->head_used += from_head;
    const std::size_t rest = length - from_head;
    if (rest > self->left) return SPNG_IO_EOF;
    if (rest > 0 && std::fread(out + from_head, 1, rest, self->file.get()) != rest) {
      return std::ferror(self->file.get()) ? SPNG_IO_ERROR : SPNG_IO_EOF;
    }
    self->left -= rest;
    return 0;
  }
};

class PngRows final : public RowReader {
 public:
  // `stream` is the file the context reads (none for data in memory).
  static std::unique_ptr<RowReader> start(std::unique_ptr<FileStream> stream, Context ctx) {
    spng_ihdr header{};
    check(spng_get_ihdr(ctx.get(), &header));
    check_declared_size(header.width, header.height);
    const bool alpha = has_transparency(ctx.get(), header);
    const int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    // Adam7 gives every other row, and every other pixel of the rest, only
    // in its last two passes: an interlaced picture is put together whole.
    // The text and profiles kept meanwhile are counted at their limit.
    if (interlaced) {
      check_held(header.width, header.height,
                 std::uint64_t{header.width} * header.height * (alpha ? 4 : 3) + kChunkCache);
    }
    if (!interlaced) check(spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    return std::unique_ptr<RowReader>(new PngRows(std::move(stream), std::move(ctx), static_cast<int>(header.width),
                                                  static_cast<int>(header.height), alpha ? 4 : 3, format, interlaced));
  }

  void read(std::uint8_t* out, int count) override {
    if (count < 0 || next_ + count > height()) throw std::out_of_range("PngRows::read: past the last row");
    const std::size_t bytes = row_bytes();
    if (interlaced_) {
      if (!whole_) {
        whole_ = allocate(bytes * static_cast<std::size_t>(height()));
        check(spng_decode_image(ctx_.get(), whole_.get(), bytes * static_cast<std::size_t>(height()), format_,
                                SPNG_DECODE_TRNS));
      }
      std::memcpy(out, whole_.get() + bytes * static_cast<std::size_t>(next_), bytes * static_cast<std::size_t>(count));
      next_ += count;
      return;
    }
    for (int i = 0; i < count; ++i, ++next_) {
      const int error = spng_decode_row(ctx_.get(), out + bytes * static_cast<std::size_t>(i), bytes);
      // The last row's decoding says the image data has ended.
      if (error == SPNG_EOI && next_ == height() - 1) continue;
      check(error);
    }
  }

 private:
  PngRows(std::unique_ptr<FileStream> stream, Context ctx, int width, int height, int bands, int format,
          bool interlaced)
      : RowReader(width, height, bands),
        stream_(std::move(stream)),
        ctx_(std::move(ctx)),
        format_(format),
        interlaced_(interlaced) {}

  std::unique_ptr<FileStream> stream_;  // outlives the context that reads it
  Context ctx_;
  int format_;
  bool interlaced_;
  int next_ = 0;
  Buffer whole_;
};

}  // namespace

bool is_png(std::span<const std::uint8_t> data) {
  return data.size() >= sizeof kSignature && std::memcmp(data.data(), kSignature, sizeof kSignature) == 0;
}

std::unique_ptr<RowReader> png_rows(FileHandle file, std::span<const std::uint8_t> head, std::uint64_t rest) {
  if (!is_png(head)) damaged("damaged PNG data: no PNG signature");
  check_declared(head);
  auto stream = std::make_unique<FileStream>();
  stream->file = std::move(file);
  stream->head.assign(head.begin(), head.end());
  stream->left = rest;
  Context ctx = new_context();
  check(spng_set_png_stream(ctx.get(), &FileStream::read, stream.get()));
  return PngRows::start(std::move(stream), std::move(ctx));
}

std::unique_ptr<RowReader> png_rows(std::span<const std::uint8_t> data) {
  if (!is_png(data)) damaged("damaged PNG data: no PNG signature");
  check_declared(data);
  Context ctx = new_context();
  check(spng_set_png_buffer(ctx.get(), data.data(), data.size()));
  return PngRows::start(nullptr, std::move(ctx));
}

std::optional<DecodedPixels> decode_png(const std::filesystem::path& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw ImageError(std::string("cannot read the file: ") + std::strerror(errno), ImageFault::unreadable);
  std::uint8_t head[kPngHead] = {};
  const std::size_t got = std::fread(head, 1, kPngHead, file.get());
  if (!is_png({head, got})) return std::nullopt;
  const auto rows = png_rows(std::move(file), {head, got});
  return read_whole(*rows);
}

DecodedPixels decode_png(std::span<const std::uint8_t> data) { return read_whole(*png_rows(data)); }

}  // namespace folio::image::detail
