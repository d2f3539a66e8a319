#include "main_window/picture_scaling.h"

namespace folio::main_window {

tk::Photo resize_picture(const std::filesystem::path& img_path, int width, int height, image::Filter method) {
  return tk::Photo(image::open_resized(img_path, width, height, method));
}

tk::Photo resize_picture(const image::Picture& opened, int width, int height, image::Filter method) {
  return tk::Photo(image::resize(opened, width, height, method));
}

std::shared_ptr<tk::ScalableImage> resize_picture_ctk(const std::filesystem::path& img_path, int width, int height,
                                                      image::Filter) {
  return std::make_shared<tk::ScalableImage>(image::open_picture(img_path), width, height);
}

}  // namespace folio::main_window
