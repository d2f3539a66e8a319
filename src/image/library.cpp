#include "image/library.h"

#include <dlfcn.h>
#include <vips/vips.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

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
  X(vips_region_new) X(vips_region_image) X(vips_region_prepare_to) X(g_object_unref) X(g_type_class_ref) \
  X(g_type_class_unref)

struct Api {
#define FOLIO_VIPS_FIELD(name) decltype(&::name) name = nullptr;
  FOLIO_VIPS_FUNCTIONS(FOLIO_VIPS_FIELD)
#undef FOLIO_VIPS_FIELD
};

Api api;

// Pictures are read whole into memory, and every open must see the file as
// it is now, so the library's operation cache is switched off.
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
  throw ImageError(reason.empty() ? std::string("the image library failed") : reason);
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

// Computes the picture in the calling thread, a strip at a time, straight
// into `pixels`. The library's worker threads can lose a decoding error (a
// cut file then "opens" with rows missing), while regions computed here
// report every error.
void compute(VipsImage* image, std::uint8_t* pixels, std::size_t size) {
  const int width = api.vips_image_get_width(image);
  const int height = api.vips_image_get_height(image);
  Image target = checked(
      api.vips_image_new_from_memory(pixels, size, width, height, api.vips_image_get_bands(image), VIPS_FORMAT_UCHAR));
  Region from(api.vips_region_new(image));
  Region to(api.vips_region_new(target.get()));
  VipsRect all{0, 0, width, height};
  if (!from || !to || api.vips_region_image(to.get(), &all)) fail();
  constexpr int kStrip = 64;
  for (int top = 0; top < height; top += kStrip) {
    VipsRect strip{0, top, width, std::min(kStrip, height - top)};
    if (api.vips_region_prepare_to(from.get(), to.get(), &strip, 0, top)) fail();
  }
}

// Grey (with or without alpha) to colour, and more than four bands to the
// first four.
DecodedPixels widen(const DecodedPixels& in) {
  DecodedPixels out;
  out.width = in.width;
  out.height = in.height;
  out.bands = in.bands == 1 || in.bands == 3 ? 3 : 4;
  const std::size_t count = static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height);
  out.size = count * out.bands;
  out.pixels = allocate(out.size);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* s = &in.pixels[i * in.bands];
    std::uint8_t* d = &out.pixels[i * out.bands];
    if (in.bands <= 2) {
      d[0] = d[1] = d[2] = s[0];
      if (in.bands == 2) d[3] = s[1];
    } else {
      std::copy(s, s + out.bands, d);
    }
  }
  return out;
}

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

DecodedPixels library_decode(const std::filesystem::path& path, std::optional<int> icon_entry) {
  load_library();
  const Image image = to_srgb(open(path, icon_entry));
  DecodedPixels out;
  out.width = api.vips_image_get_width(image.get());
  out.height = api.vips_image_get_height(image.get());
  out.bands = api.vips_image_get_bands(image.get());
  if (out.width < 1 || out.height < 1) throw ImageError("the picture is empty");
  out.size = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * out.bands;
  out.pixels = allocate(out.size);
  compute(image.get(), out.pixels.get(), out.size);
  return out.bands == 3 || out.bands == 4 ? std::move(out) : widen(out);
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
