#include "tk/photo.h"

#include <tk.h>

#include <utility>

#include "tk/host_internal.h"

namespace folio::tk {

Photo::Photo(const image::Picture& picture) : name_(new_name("folio_photo")) {
  call({"image", "create", "photo", name_});
  try {
    put(picture);
  } catch (...) {
    release();
    throw;
  }
}

Photo::Photo(Photo&& other) noexcept
    : name_(std::exchange(other.name_, {})), width_(other.width_), height_(other.height_) {}

Photo& Photo::operator=(Photo&& other) noexcept {
  if (this != &other) {
    release();
    name_ = std::exchange(other.name_, {});
    width_ = other.width_;
    height_ = other.height_;
  }
  return *this;
}

Photo::~Photo() { release(); }

void Photo::release() noexcept {
  if (name_.empty() || !alive() || !on_ui_thread()) return;
  Tcl_Obj* words[3] = {Tcl_NewStringObj("image", -1), Tcl_NewStringObj("delete", -1),
                       Tcl_NewStringObj(name_.c_str(), -1)};
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  Tcl_Interp* ip = interp();
  if (Tcl_EvalObjv(ip, 3, words, TCL_EVAL_GLOBAL) != TCL_OK) Tcl_ResetResult(ip);
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  name_.clear();
}

namespace {

Tk_PhotoHandle find_photo(Tcl_Interp* ip, const std::string& name) {
  Tk_PhotoHandle handle = Tk_FindPhoto(ip, name.c_str());
  if (!handle) throw TclError("photo image \"" + name + "\" does not exist");
  return handle;
}

void set_size(Tcl_Interp* ip, Tk_PhotoHandle handle, int width, int height) {
  if (Tk_PhotoSetSize(ip, handle, width, height) != TCL_OK) throw TclError(Tcl_GetStringResult(ip));
}

// Rows of opaque pixels handed to Tk as they are resized. The block says it
// has no alpha (the offset of alpha is negative), so Tk takes every pixel as
// opaque without looking at alpha: it neither builds the photo's valid region
// row by row from the alpha bytes nor scans the whole photo for partial
// transparency after each block, which it does for a block with alpha.
class OpaqueRows : public image::RowSink {
 public:
  OpaqueRows(Tcl_Interp* ip, Tk_PhotoHandle handle, int width, int height)
      : ip_(ip), handle_(handle), width_(width), height_(height) {}

  void started() override { set_size(ip_, handle_, width_, height_); }

  void rows(int first, int count, const std::uint8_t* rgba) override {
    Tk_PhotoImageBlock block{};
    block.pixelPtr = const_cast<unsigned char*>(rgba);
    block.width = width_;
    block.height = count;
    block.pitch = width_ * 4;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = -1;
    if (Tk_PhotoPutBlock(ip_, handle_, &block, 0, first, width_, count, TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
      throw TclError(Tcl_GetStringResult(ip_));
    }
  }

 private:
  Tcl_Interp* ip_;
  Tk_PhotoHandle handle_;
  int width_;
  int height_;
};

}  // namespace

void Photo::put_resized(const image::Picture& picture, int width, int height) {
  if (!picture.opaque()) {
    put(image::resize(picture, width, height));
    return;
  }
  Tcl_Interp* ip = interp();
  OpaqueRows rows(ip, find_photo(ip, name_), width, height);
  image::resize(picture, width, height, rows);
  width_ = width;
  height_ = height;
}

void Photo::put(const image::Picture& picture) {
  Tcl_Interp* ip = interp();
  Tk_PhotoHandle handle = find_photo(ip, name_);
  set_size(ip, handle, picture.width(), picture.height());
  // A picture covers the whole photo and replaces every pixel (alpha too),
  // so only an empty one needs the photo blanked first.
  if (picture.empty()) Tk_PhotoBlank(handle);
  if (!picture.empty()) {
    Tk_PhotoImageBlock block{};
    block.pixelPtr = const_cast<unsigned char*>(picture.rgba().data());
    block.width = picture.width();
    block.height = picture.height();
    block.pitch = picture.width() * 4;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    if (Tk_PhotoPutBlock(ip, handle, &block, 0, 0, picture.width(), picture.height(), TK_PHOTO_COMPOSITE_SET) !=
        TCL_OK) {
      throw TclError(Tcl_GetStringResult(ip));
    }
  }
  width_ = picture.width();
  height_ = picture.height();
}

}  // namespace folio::tk
