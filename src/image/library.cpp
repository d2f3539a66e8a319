#include "image/library.h"

#include <dlfcn.h>
#include <vips/vips.h>

#include <algorithm>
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
  X(vips_init) X(vips_cache_set_max) X(vips_leak_set) X(vips_error_buffer) X(vips_error_clear)             \
  X(vips_type_find) X(vips_foreign_find_load) X(vips_image_new_from_file) X(vips_magickload)               \
  X(vips_image_new_from_memory) X(vips_image_get_width) X(vips_image_get_height) X(vips_image_get_bands)   \
  X(vips_image_get_format) X(vips_image_get_interpretation) X(vips_copy) X(vips_colourspace) X(vips_cast) \
  X(vips_region_new) X(vips_region_prepare) X(g_object_unref) X(g_type_class_ref) X(g_type_class_unref)

struct Api {
#define FOLIO_VIPS_FIELD(name) decltype(&::name) name = nullptr;
  FOLIO_VIPS_FUNCTIONS(FOLIO_VIPS_FIELD)
#undef FOLIO_VIPS_FIELD
};

Api api;

// Pictures are read once, a strip at a time, and every open must see the
// file as it is now, so the library's operation cache is switched off.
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
  api.vips_leak_set(FALSE);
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

Image checked(VipsImage* image) {
  if (!image) fail();
  return Image(image);
}

Image open(const std::filesystem::path& path, std::optional<int> icon_entry) {
  if (icon_entry) {
    VipsImage* out = nullptr;
    if (api.vips_magickload(path.c_str(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                            "page", *icon_entry, nullptr)) {
      fail();
    }
    return checked(out);
  }
  return checked(api.vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                              VIPS_FAIL_ON_ERROR, nullptr));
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
  LibraryRows(Image image, int bands)
      : RowReader(api.vips_image_get_width(image.get()), api.vips_image_get_height(image.get()), bands),
        image_(std::move(image)),
        region_(api.vips_region_new(image_.get())),
        in_bands_(api.vips_image_get_bands(image_.get())) {
    if (!region_) fail();
  }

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

  Image image_;
  Region region_;
  int in_bands_;
  int next_ = 0;
};

}  // namespace

void load_library() {
  static std::once_flag once;
  std::call_once(once, start_library);
}

std::optional<std::string> library_loader_for(const std::filesystem::path& path) {
  load_library();
  const char* name = api.vips_foreign_find_load(path.c_str());
  if (!name) {
    api.vips_error_clear();
    return std::nullopt;
  }
  return name;
}

std::unique_ptr<RowReader> library_rows(const std::filesystem::path& path, std::optional<int> icon_entry) {
  load_library();
  Image opened = open(path, icon_entry);
  const int width = api.vips_image_get_width(opened.get());
  const int height = api.vips_image_get_height(opened.get());
  if (width < 1 || height < 1) throw ImageError("the picture is empty", ImageFault::damaged);
  check_declared_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  Image image = to_srgb(std::move(opened));
  const int bands = api.vips_image_get_bands(image.get());
  return std::make_unique<LibraryRows>(std::move(image), bands == 1 || bands == 3 ? 3 : 4);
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
