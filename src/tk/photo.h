// Tk photo images filled from pictures of the image layer.
#pragma once

#include <string>

#include "image/picture.h"

namespace folio::tk {

// Owns one Tk photo image and deletes it when it goes. Widgets that show the
// photo draw nothing once it is deleted, so its owner keeps it while it is
// shown. UI thread only.
class Photo {
 public:
  // A new photo image holding `picture` (with its alpha). Throws TclError.
  explicit Photo(const image::Picture& picture);
  Photo(Photo&& other) noexcept;
  Photo& operator=(Photo&& other) noexcept;
  Photo(const Photo&) = delete;
  Photo& operator=(const Photo&) = delete;
  ~Photo();

  // The image's name, for -image options and `wm iconphoto`.
  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Replaces the photo's content, and its size, by `picture`.
  void put(const image::Picture& picture);

  // put(image::resize(picture, width, height)), with the toolkit's share
  // done beside the resize: while other threads resize, this one sizes the
  // photo and hands Tk each run of finished rows, so Tk copies and converts
  // them for the display as the rest is made. A picture with transparency is
  // resized first and put whole. Throws as image::resize and put; the photo's
  // content is then undefined.
  void put_resized(const image::Picture& picture, int width, int height);

 private:
  void release() noexcept;
  std::string name_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace folio::tk
