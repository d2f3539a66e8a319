// The image layer: pictures opened from files, held as 8-bit RGBA in memory,
// and resized to an exact size with the Lanczos filter. PNG files and icons
// whose largest entry is a PNG file are decoded with libspng; every other
// format by libvips, which is loaded the first time it is needed.
//
// Nothing here touches the toolkit, so pictures may be opened and resized on
// any thread; tk/photo.h turns a picture into a Tk photo on the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace folio::image {

// The largest picture the layer decodes, whatever its format: at most
// kMaxSide pixels a side and kMaxPixels pixels in all (1 GiB of RGBA). A
// file whose header declares more is refused from the header, before any
// memory is taken for its pixels.
inline constexpr std::uint32_t kMaxSide = 1u << 17;
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// The most memory a loader may hold at once for one picture, beyond a few
// rows of it and the picture it makes: the pixels it must hold (the whole
// frame for a GIF, a lossless WebP, an interlaced PNG, a progressive JPEG,
// a bitmap read through ImageMagick; a whole row of large tiles), the
// file's data where it reads it whole, and the metadata it keeps beside
// them (text, profiles, tags). Metadata the program does not use is kept
// from the loaders where the format allows; a file whose loader would still
// hold more is refused from its headers. With the program's own memory,
// this keeps it within 400 MB while it opens any picture file.
inline constexpr std::uint64_t kDecodeBytes = std::uint64_t{192} << 20;

// What kept a picture from being opened.
enum class ImageFault {
  other,          // a resize or memory failure, a library that cannot be loaded
  missing,        // nothing at the path
  folder,         // a folder at the path
  unreadable,     // the file cannot be read (permissions, an I/O error)
  not_a_picture,  // the content is no picture of a format that is read
  damaged,        // a picture of a known format whose data cannot be decoded
  too_large,      // the declared size is above the limits (kMaxSide, kMaxPixels, kDecodeBytes)
  not_a_file,     // something at the path that is no regular file (a pipe, a device)
  too_much_metadata,  // what a loader would keep beside the pixels (text, profiles, tags) is above what is left of kDecodeBytes
  too_many_scans,     // a JPEG file of more scans than kMaxJpegScans
};

// The most scans a JPEG file may have. Every scan is a pass of the decoder
// over all the blocks of its components, so the time a progressive picture
// takes grows with their number, not with the file's size: a 2.7 MB file
// of 8192 x 8192 pixels in 20,000 scans takes minutes. Encoders write far
// fewer: libjpeg's own progressive script has 10 scans for a colour picture
// and 6 for a grey one, and scripts that send each band in finer steps a
// few dozen. 256 leaves them ample room, and the largest progressive
// picture the budget lets through takes a few seconds in that many.
inline constexpr std::uint64_t kMaxJpegScans = 256;

// A picture that could not be opened, decoded or resized. what() names the
// file where there is one, and the library's reason; fault() says what kind
// of failure it was.
class ImageError : public std::runtime_error {
 public:
  explicit ImageError(const std::string& what, ImageFault fault = ImageFault::other)
      : std::runtime_error(what), fault_(fault) {}
  // A picture that declares width x height pixels, above the limits: more
  // than `pixel_limit` pixels (kMaxPixels, or fewer for a file whose
  // decoder would hold more than kDecodeBytes), or a side above kMaxSide.
  static ImageError too_large(std::uint64_t width, std::uint64_t height, std::uint64_t pixel_limit = kMaxPixels);
  // A file whose loader would keep `bytes` bytes of metadata beside the
  // pixels, where `limit` are left for it.
  static ImageError too_much_metadata(std::uint64_t bytes, std::uint64_t limit);
  // A JPEG file of `scans` scans or more, above kMaxJpegScans.
  static ImageError too_many_scans(std::uint64_t scans);

  ImageFault fault() const { return fault_; }
  // The size the file declared and the number of pixels a picture of its
  // kind may have (a too_large fault only; 0 otherwise).
  std::uint64_t declared_width() const { return declared_width_; }
  std::uint64_t declared_height() const { return declared_height_; }
  std::uint64_t pixel_limit() const { return pixel_limit_; }
  // What a too_much_metadata or too_many_scans fault counted (bytes, scans)
  // and the most it may be (0 for other faults).
  std::uint64_t amount() const { return amount_; }
  std::uint64_t amount_limit() const { return amount_limit_; }
  // The same failure with the text `what`.
  ImageError reworded(const std::string& what) const;

 private:
  ImageFault fault_;
  std::uint64_t declared_width_ = 0;
  std::uint64_t declared_height_ = 0;
  std::uint64_t pixel_limit_ = 0;
  std::uint64_t amount_ = 0;
  std::uint64_t amount_limit_ = 0;
};

// Throws ImageError::too_large when width x height is above the limits.
void check_declared_size(std::uint64_t width, std::uint64_t height);

// Resampling filters. Lanczos (three lobes) is the only one the program uses.
enum class Filter { lanczos };

// An immutable 8-bit RGBA picture (rows top to bottom, 4 bytes a pixel, no
// row padding, alpha not premultiplied). Copies share the pixels.
class Picture {
 public:
  Picture() = default;
  // Takes `rgba`, which must hold width * height * 4 bytes.
  Picture(int width, int height, std::vector<std::uint8_t> rgba);
  // Shares `rgba`, which must hold width * height * 4 bytes and not change.
  Picture(int width, int height, std::shared_ptr<const std::uint8_t> rgba);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  // True when every pixel's alpha is 255.
  bool opaque() const { return opaque_; }
  std::span<const std::uint8_t> rgba() const;

  struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
  };
  // The pixel at (x, y); throws std::out_of_range outside the picture.
  Rgba pixel(int x, int y) const;

 private:
  int width_ = 0;
  int height_ = 0;
  bool opaque_ = true;
  void check_opacity();
  std::shared_ptr<const std::uint8_t> pixels_;
};

// Opens a picture file (PNG, JPEG, GIF, BMP, ICO, WebP or TIFF, found from
// the content; no other format is read) and converts it to RGBA: grey and
// palette pictures become colour, a transparent colour becomes alpha 0,
// 16-bit samples become 8-bit. Of an icon with several entries the largest
// is taken (the first of equal size); of a picture with several pages or
// frames, the first, and nothing after it is read. Only a regular file is
// read: a pipe or a device at the path (a link to one included) is refused
// before a byte of it is read. Throws ImageError when the file is missing or
// cannot be decoded whole; never returns an empty picture.
Picture open_picture(const std::filesystem::path& path);

// The picture resized to exactly width x height (the aspect ratio is not
// kept). Colours are filtered with premultiplied alpha, so transparent pixels
// lend no colour to their neighbours. Throws ImageError for a size below 1.
Picture resize(const Picture& picture, int width, int height, Filter filter = Filter::lanczos);

// What the resize below hands the result's rows to while it works.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Once, when the other threads have started on the rows: work that needs
  // none of them.
  virtual void started() {}
  // `count` finished rows of the result from row `first` on, at `rgba` (4
  // bytes a pixel, rows without padding). They do not change any more.
  virtual void rows(int first, int count, const std::uint8_t* rgba) = 0;
};

// resize() that hands the result to `sink` on the calling thread while it is
// made, and keeps nothing: started() once, then rows() for runs of finished
// rows as they come, every row exactly once, in no set order. The pixels and
// the threads that resize are those of resize(); the calling thread only
// serves the sink, so what it does there runs beside the resize instead of
// after it. An exception from the sink ends the resize and goes on.
void resize(const Picture& picture, int width, int height, RowSink& sink, Filter filter = Filter::lanczos);

// open_picture() and resize() in one step, without keeping the full-size
// picture: what showing a picture file once at a given size needs. The
// pixels are those of resize(open_picture(path), width, height); a picture
// of more than kWholePixels pixels is never held whole: its rows go through
// the resize as they are decoded, and only a few of them are in memory at a
// time.
Picture open_resized(const std::filesystem::path& path, int width, int height, Filter filter = Filter::lanczos);

// Pictures up to this many pixels (a 4K screen's picture, 32 MiB of RGBA)
// are decoded whole where that helps; larger ones only at the size they are
// shown.
inline constexpr std::uint64_t kWholePixels = std::uint64_t{1} << 23;

// A picture file made ready to be shown at a size, and perhaps at other sizes
// later (a wallpaper whose window changes size).
struct ShownPicture {
  // The picture resized to the size asked.
  Picture picture;
  // The whole picture, when it has at most kWholePixels pixels: pictures at
  // other sizes are made from it without reading the file again. Empty for
  // a larger one.
  Picture whole;
};

// The picture at `path` at width x height, as open_resized(path, width,
// height) gives it, and the whole picture beside it when it has at most
// kWholePixels pixels. Throws as open_resized.
ShownPicture open_to_show(const std::filesystem::path& path, int width, int height);

// The extensions of the picture formats that open_picture() reads on this
// system, lower case with the leading dot (".png", ".jpg", ...), sorted.
std::vector<std::string> readable_extensions();

// Loads and starts libvips once per process (thread-safe). The functions
// above do so when a file needs it; calling it early only moves the cost.
void init_library();

}  // namespace folio::image
