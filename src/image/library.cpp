#include "image/library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "image/picture.h"

namespace folio::image::detail {

namespace {

// The library's functions this layer calls, looked up once it is loaded;
// GObject's come through it too (the program does not link GObject).
#define FOLIO_VIPS_FUNCTIONS(X)                                                                            \
  X(vips_init) X(vips_cache_set_max) X(vips_concurrency_set) X(vips_leak_set) X(vips_error_buffer)           \
  X(vips_error_clear) X(vips_block_untrusted_set) X(vips_operation_block_set) X(vips_type_find)              \
  X(vips_magickload) X(vips_magickload_buffer) X(vips_jpegload_source) X(vips_gifload_source) X(vips_webpload_source)                  \
  X(vips_tiffload_source) X(vips_source_custom_new) X(vips_image_get_width) X(vips_image_get_height)         \
  X(vips_image_get_bands) X(vips_image_get_format) X(vips_image_get_interpretation) X(vips_copy)             \
  X(vips_colourspace) X(vips_cast) X(vips_region_new) X(vips_region_prepare) X(g_object_unref)               \
  X(g_object_set_data_full) X(g_signal_connect_data) X(g_type_class_ref) X(g_type_class_unref)

struct Api {
#define FOLIO_VIPS_FIELD(name) decltype(&::name) name = nullptr;
  FOLIO_VIPS_FUNCTIONS(FOLIO_VIPS_FIELD)
#undef FOLIO_VIPS_FIELD
};

Api api;

// Pictures are read once, a strip at a time, and every open must see the
// file as it is now, so the library's operation cache is switched off. Rows
// are computed on the thread that reads them, so the library needs no
// threads of its own, and with one its line caches keep the fewest rows. The
// loaders its makers mark as unsafe for untrusted files are blocked; its
// ImageMagick loaders of files and of memory are let through again, for
// bitmaps and icons' bitmap entries: this layer gives the first only files
// that begin as a bitmap, with the coder named, the second only an icon of
// one bitmap entry that it put together itself, and calls no other loader
// than the one of the format it found.
void start_library() {
  dlerror();
  void* handle = dlopen(FOLIOWARE_VIPS_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw ImageError(std::string("cannot load the image library: ") + dlerror());
#define FOLIO_VIPS_BIND(name)                                                                          \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name));                              \
  if (!api.name) throw ImageError("cannot load the image library: it has no function " #name);
  FOLIO_VIPS_FUNCTIONS(FOLIO_VIPS_BIND)
#undef FOLIO_VIPS_BIND
  if (api.vips_init("folioware")) {
    throw ImageError(std::string("cannot start the image library: ") + api.vips_error_buffer());
  }
  api.vips_cache_set_max(0);
  api.vips_concurrency_set(1);
  api.vips_leak_set(FALSE);
  api.vips_block_untrusted_set(TRUE);
  api.vips_operation_block_set("VipsForeignLoadMagickFile", FALSE);
  api.vips_operation_block_set("VipsForeignLoadMagickBuffer", FALSE);
}

// The library's reason for the last failure, which is then forgotten.
[[noreturn]] void fail() {
  std::string reason = api.vips_error_buffer();
  api.vips_error_clear();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  throw ImageError(reason.empty() ? std::string("the image library failed") : reason, ImageFault::damaged);
}

struct Unref {
  void operator()(void* object) const noexcept { api.g_object_unref(object); }
};
using Image = std::unique_ptr<VipsImage, Unref>;
using Region = std::unique_ptr<VipsRegion, Unref>;
using Source = std::unique_ptr<VipsSource, Unref>;

Image checked(VipsImage* image) {
  if (!image) fail();
  return Image(image);
}

// A descriptor of our own, closed when it goes.
struct Descriptor {
  explicit Descriptor(int from) : fd(::fcntl(from, F_DUPFD_CLOEXEC, 0)) {
    if (fd < 0) throw ImageError(std::string("cannot read the file: ") + std::strerror(errno), ImageFault::unreadable);
  }
  ~Descriptor() { ::close(fd); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// What the library reads of a file (a LoadPlan's view, or the whole file),
// through a descriptor of its own: the source's read and seek.
struct View {
  View(int from, std::vector<Piece> pieces) : file(from), pieces(std::move(pieces)) {
    for (const Piece& p : this->pieces) {
      starts.push_back(length);
      length += p.length;
    }
  }
  Descriptor file;
  std::vector<Piece> pieces;
  std::vector<std::uint64_t> starts;  // where each piece begins in the view
  std::uint64_t length = 0;
  std::uint64_t position = 0;

  static gint64 read(VipsSourceCustom*, void* buffer, gint64 wanted, gpointer user) {
    auto* view = static_cast<View*>(user);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t at = view->position;
    std::uint64_t done = 0;
    // From the piece that holds the position on (a view may have many).
    const auto first = std::upper_bound(view->starts.begin(), view->starts.end(), at);
    for (std::size_t i = first == view->starts.begin() ? 0 : static_cast<std::size_t>(first - view->starts.begin()) - 1;
         i < view->pieces.size(); ++i) {
      const Piece& piece = view->pieces[i];
      const std::uint64_t start = view->starts[i];
      const std::uint64_t end = start + piece.length;
      while (at < end && done < static_cast<std::uint64_t>(wanted)) {
        const std::uint64_t inside = at - start;
        const auto count = static_cast<std::size_t>(std::min(end - at, static_cast<std::uint64_t>(wanted) - done));
        if (!piece.bytes.empty()) {
          std::memcpy(out + done, piece.bytes.data() + inside, count);
        } else {
          const ssize_t got = ::pread(view->file.fd, out + done, count, static_cast<off_t>(piece.offset + inside));
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) return -1;
          if (got == 0) {  // the file became shorter: it ends here
            view->position = at;
            return static_cast<gint64>(done);
          }
          at += static_cast<std::uint64_t>(got);
          done += static_cast<std::uint64_t>(got);
          continue;
        }
        at += count;
        done += count;
      }
      if (done >= static_cast<std::uint64_t>(wanted)) break;
    }
    view->position = at;
    return static_cast<gint64>(done);
  }

  static gint64 seek(VipsSourceCustom*, gint64 offset, int whence, gpointer user) {
    auto* view = static_cast<View*>(user);
    gint64 to = offset;
    if (whence == SEEK_CUR) to += static_cast<gint64>(view->position);
    if (whence == SEEK_END) to += static_cast<gint64>(view->length);
    if (to < 0 || (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)) {
      errno = EINVAL;
      return -1;
    }
    view->position = static_cast<std::uint64_t>(to);
    return to;
  }
};

// A source that reads `view`, which it owns.
Source source_of(std::unique_ptr<View> view) {
  Source source(reinterpret_cast<VipsSource*>(api.vips_source_custom_new()));
  if (!source) fail();
  View* raw = view.release();
  api.g_object_set_data_full(reinterpret_cast<GObject*>(source.get()), "folioware-view", raw,
                             [](gpointer data) { delete static_cast<View*>(data); });
  api.g_signal_connect_data(source.get(), "read", reinterpret_cast<GCallback>(&View::read), raw, nullptr,
                            static_cast<GConnectFlags>(0));
  api.g_signal_connect_data(source.get(), "seek", reinterpret_cast<GCallback>(&View::seek), raw, nullptr,
                            static_cast<GConnectFlags>(0));
  return source;
}

// The library's loader of `format` on the file at `descriptor`.
Image open_by_format(int descriptor, std::uint64_t size, Format format, std::optional<AtLeast> at_least,
                     bool& shrunk) {
  LoadPlan plan = plan_load(descriptor, size, format, at_least);
  if (plan.view.empty()) plan.view.push_back(Piece{0, size, {}});
  const Source source = source_of(std::make_unique<View>(descriptor, std::move(plan.view)));
  VipsImage* out = nullptr;
  int failed = 0;
  switch (format) {
    case Format::jpeg:
      failed = api.vips_jpegload_source(source.get(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                        VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Format::gif:
      failed = api.vips_gifload_source(source.get(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                       VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Format::webp: {
      // Decoded at the size the plan counted (image/formats.h).
      shrunk = plan.scale < 1.0;
      failed = api.vips_webpload_source(source.get(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                        VIPS_FAIL_ON_ERROR, "scale", plan.scale, nullptr);
      break;
    }
    case Format::tiff:
      failed = api.vips_tiffload_source(source.get(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                        VIPS_FAIL_ON_ERROR, nullptr);
      break;
    default: throw ImageError("not a picture in a known format", ImageFault::not_a_picture);
  }
  if (failed) fail();
  return checked(out);
}

// Up to `length` bytes of the file open at `descriptor` from `offset` on.
std::vector<std::uint8_t> pread_bytes(int descriptor, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(descriptor, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ImageError(std::string("cannot read the file: ") + std::strerror(errno), ImageFault::unreadable);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// An icon file in memory holding `entry` of the icon file open at
// `descriptor` alone: the ImageMagick loader takes apart every entry up to
// the one it is asked for, so it is given no other.
std::shared_ptr<std::vector<std::uint8_t>> lone_entry_icon(int descriptor, const IconEntry& entry) {
  const ReadAt read = [descriptor](std::uint64_t offset, std::size_t length) {
    return pread_bytes(descriptor, offset, length);
  };
  auto icon = std::make_shared<std::vector<std::uint8_t>>(lone_entry_head(read, entry));
  const std::size_t head = icon->size();
  icon->resize(head + static_cast<std::size_t>(entry.size));
  for (std::uint64_t done = 0; done < entry.size;) {
    const ssize_t n = ::pread(descriptor, icon->data() + head + done, static_cast<std::size_t>(entry.size - done),
                              static_cast<off_t>(entry.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ImageError(std::string("cannot read the file: ") + std::strerror(errno), ImageFault::unreadable);
    if (n == 0) throw ImageError("damaged icon data: the file became shorter", ImageFault::damaged);
    done += static_cast<std::uint64_t>(n);
  }
  return icon;
}

// A bitmap through the ImageMagick loader: it is told the coder, and reads
// the file through the descriptor `file`, which it opens again by its name
// under /proc (the path the user gave is never parsed by it, so no part of
// it is taken as a coder or a frame).
Image open_by_magick(const Descriptor& file) {
  const std::string name = "bmp:/proc/self/fd/" + std::to_string(file.fd);
  VipsImage* out = nullptr;
  if (api.vips_magickload(name.c_str(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                          nullptr)) {
    fail();
  }
  return checked(out);
}

// An icon in memory (an icon's bitmap entry, alone) through the ImageMagick
// loader, which tells it by its first bytes.
Image open_by_magick(std::vector<std::uint8_t>& icon) {
  VipsImage* out = nullptr;
  if (api.vips_magickload_buffer(icon.data(), icon.size(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                 VIPS_FAIL_ON_ERROR, nullptr)) {
    fail();
  }
  return checked(out);
}

// Any picture to 8-bit sRGB (one or two bands stay grey, with or without
// alpha; the caller widens them).
Image to_srgb(Image in) {
  VipsImage* out = nullptr;
  const VipsInterpretation kind = api.vips_image_get_interpretation(in.get());
  if (kind == VIPS_INTERPRETATION_MULTIBAND || kind == VIPS_INTERPRETATION_FOURIER ||
      kind == VIPS_INTERPRETATION_HISTOGRAM || kind == VIPS_INTERPRETATION_MATRIX) {
    const bool wide = api.vips_image_get_format(in.get()) == VIPS_FORMAT_USHORT;
    const bool grey = api.vips_image_get_bands(in.get()) <= 2;
    const VipsInterpretation as = grey ? (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                       : (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
    if (api.vips_copy(in.get(), &out, "interpretation", as, nullptr)) fail();
    in = checked(out);
  }
  if (api.vips_image_get_interpretation(in.get()) != VIPS_INTERPRETATION_sRGB ||
      api.vips_image_get_format(in.get()) != VIPS_FORMAT_UCHAR) {
    if (api.vips_colourspace(in.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr)) fail();
    in = checked(out);
  }
  if (api.vips_image_get_format(in.get()) != VIPS_FORMAT_UCHAR) {
    if (api.vips_cast(in.get(), &out, VIPS_FORMAT_UCHAR, nullptr)) fail();
    in = checked(out);
  }
  return in;
}

// The rows of a picture, computed in the calling thread a strip at a time:
// the library's worker threads can lose a decoding error (a cut file then
// "opens" with rows missing), while regions prepared here report every
// error.
class LibraryRows final : public RowReader {
 public:
  LibraryRows(std::shared_ptr<void> input, Image image, int bands, bool shrunk)
      : RowReader(api.vips_image_get_width(image.get()), api.vips_image_get_height(image.get()), bands),
        input_(std::move(input)),
        image_(std::move(image)),
        region_(api.vips_region_new(image_.get())),
        in_bands_(api.vips_image_get_bands(image_.get())),
        shrunk_(shrunk) {
    if (!region_) fail();
  }

  bool shrunk() const override { return shrunk_; }

  void read(std::uint8_t* out, int count) override {
    if (count < 0 || next_ + count > height()) throw std::out_of_range("LibraryRows::read: past the last row");
    constexpr int kStrip = 64;
    for (int done = 0; done < count;) {
      const int strip = std::min(kStrip, count - done);
      VipsRect rect{0, next_, width(), strip};
      if (api.vips_region_prepare(region_.get(), &rect)) fail();
      for (int y = 0; y < strip; ++y) {
        // The row's address as VIPS_REGION_ADDR gives it, for 8-bit samples
        // (the macro calls the library, which is not linked).
        const VipsRegion* region = region_.get();
        const auto* from = reinterpret_cast<const std::uint8_t*>(region->data) +
                           static_cast<std::ptrdiff_t>(next_ + y - region->valid.top) * region->bpl;
        copy_row(from, out + row_bytes() * static_cast<std::size_t>(done + y));
      }
      next_ += strip;
      done += strip;
    }
  }

 private:
  // A row of in_bands_ samples to bands(): grey (with or without alpha) to
  // colour, more than four bands to the first four.
  void copy_row(const std::uint8_t* from, std::uint8_t* to) const {
    if (in_bands_ == bands()) {
      std::memcpy(to, from, row_bytes());
      return;
    }
    for (int x = 0; x < width(); ++x) {
      const std::uint8_t* s = from + static_cast<std::size_t>(x) * in_bands_;
      std::uint8_t* d = to + static_cast<std::size_t>(x) * bands();
      if (in_bands_ <= 2) {
        d[0] = d[1] = d[2] = s[0];
        if (in_bands_ == 2) d[3] = s[1];
      } else {
        std::copy(s, s + bands(), d);
      }
    }
  }

  std::shared_ptr<void> input_;  // what the ImageMagick loader reads, while it may read
  Image image_;
  Region region_;
  int in_bands_;
  bool shrunk_;
  int next_ = 0;
};

}  // namespace

void load_library() {
  static std::once_flag once;
  std::call_once(once, start_library);
}

std::unique_ptr<RowReader> library_rows(int descriptor, std::uint64_t size, Format format,
                                        std::optional<IconEntry> icon_entry, std::optional<AtLeast> at_least) {
  load_library();
  std::shared_ptr<void> input;
  bool shrunk = false;
  Image opened;
  if (format == Format::icon) {
    if (!icon_entry) throw ImageError("no entry of the icon was chosen");
    auto icon = lone_entry_icon(descriptor, *icon_entry);
    opened = open_by_magick(*icon);
    input = std::move(icon);
  } else if (format == Format::bmp) {
    auto file = std::make_shared<Descriptor>(descriptor);
    opened = open_by_magick(*file);
    input = std::move(file);
  } else {
    opened = open_by_format(descriptor, size, format, at_least, shrunk);
  }
  const int width = api.vips_image_get_width(opened.get());
  const int height = api.vips_image_get_height(opened.get());
  if (width < 1 || height < 1) throw ImageError("the picture is empty", ImageFault::damaged);
  check_declared_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  Image image = to_srgb(std::move(opened));
  const int bands = api.vips_image_get_bands(image.get());
  return std::make_unique<LibraryRows>(std::move(input), std::move(image), bands == 1 || bands == 3 ? 3 : 4, shrunk);
}

std::vector<std::string> library_extensions() {
  load_library();
  const auto has_loader = [](const char* nickname) { return api.vips_type_find("VipsOperation", nickname) != 0; };
  static const char* const kLoaders[] = {"pngload", "jpegload", "gifload", "webpload", "tiffload"};
  std::set<std::string> extensions;
  for (const char* nickname : kLoaders) {
    if (!has_loader(nickname)) continue;
    auto* cls = static_cast<VipsForeignClass*>(api.g_type_class_ref(api.vips_type_find("VipsOperation", nickname)));
    if (!cls) continue;
    for (const char** s = cls->suffs; s && *s; ++s) {
      std::string ext(*s);
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (!ext.empty() && ext.front() == '.') extensions.insert(ext);
    }
    api.g_type_class_unref(cls);
  }
  // Icons and bitmaps are read through the ImageMagick loader, which
  // registers no extensions of its own.
  if (has_loader("magickload")) {
    extensions.insert(".bmp");
    extensions.insert(".ico");
  }
  return {extensions.begin(), extensions.end()};
}

}  // namespace folio::image::detail
