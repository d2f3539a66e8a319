#include "main_window/picture_scaling.h"

#include <system_error>

namespace folio::main_window {

tk::Photo resize_picture(const std::filesystem::path& img_path, int width, int height, image::Filter method) {
  return tk::Photo(image::open_resized(img_path, width, height, method));
}

tk::Photo resize_picture(const image::Picture& opened, int width, int height, image::Filter method) {
  return tk::Photo(image::resize(opened, width, height, method));
}

std::shared_ptr<tk::ScalableImage> resize_picture_ctk(const std::filesystem::path& img_path, int width, int height,
                                                      image::Filter) {
  return std::make_shared<tk::ScalableImage>(image::open_resized(img_path, width, height), width, height);
}

PictureLoad::PictureLoad(std::filesystem::path img_path, int width, int height) : width_(width), height_(height) {
  auto work = [path = std::move(img_path), width, height] { return image::open_resized(path, width, height); };
  try {
    picture_ = std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    picture_ = std::async(std::launch::deferred, std::move(work));
  }
}

std::shared_ptr<tk::ScalableImage> PictureLoad::take() {
  return std::make_shared<tk::ScalableImage>(picture_.get(), width_, height_);
}

}  // namespace folio::main_window
