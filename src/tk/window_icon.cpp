#include "tk/window_icon.h"

#include "image/picture.h"
#include "tk/host.h"
#include "tk/photo.h"

namespace folio::tk {

void set_window_icon(std::string_view window, const std::filesystem::path& icon_file) {
  set_window_icon(window, image::open_picture(icon_file));
}

void set_window_icon(std::string_view window, const image::Picture& icon) {
  const Photo photo(icon);
  // Tk copies the pixels into the window's icon property, so the photo may
  // go when this returns.
  call({"wm", "iconphoto", Obj(window), photo.name()});
}

}  // namespace folio::tk
