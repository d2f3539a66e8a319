// A picture as the tray icon's pixmaps.
#pragma once

#include <vector>

#include "image/picture.h"
#include "platform/tray_icon.h"

namespace folio::image {

// `picture` scaled to each of the usual tray sizes up to its own (the
// smallest when it is smaller still), largest first, as ARGB32 in network
// byte order.
std::vector<platform::IconPixmap> tray_pixmaps(const Picture& picture);

}  // namespace folio::image
