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

// A picture that could not be opened, decoded or resized. what() names the
// file where there is one, and the library's reason.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

// Opens a picture file (PNG, JPEG, GIF, BMP, ICO, WebP, TIFF and whatever else
// the library reads; the format is found from the content) and converts it to
// RGBA: grey and palette pictures become colour, a transparent colour becomes
// alpha 0, 16-bit samples become 8-bit. Of an icon with several entries the
// largest is taken (the first of equal size); of a picture with several pages
// or frames, the first. Throws ImageError when the file is missing or cannot
// be decoded whole; never returns an empty picture.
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
// picture: what showing a picture file once at a given size needs.
Picture open_resized(const std::filesystem::path& path, int width, int height, Filter filter = Filter::lanczos);

// The extensions of the picture formats that open_picture() reads on this
// system, lower case with the leading dot (".png", ".jpg", ...), sorted.
std::vector<std::string> readable_extensions();

// Loads and starts libvips once per process (thread-safe). The functions
// above do so when a file needs it; calling it early only moves the cost.
void init_library();

}  // namespace folio::image
