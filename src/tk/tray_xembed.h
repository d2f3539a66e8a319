// The XEmbed back end of the tray-icon facility (platform/tray_icon.h): an
// icon in a freedesktop system tray under X11, made with tktray, and a Tk
// menu that pops up on a click on it. Both live on the UI thread; a chosen
// entry's action is handed to the tray loop and runs on its thread.
#pragma once

#include <memory>

#include "image/picture.h"
#include "platform/tray_icon.h"

namespace folio::tk {

// The icon shows `picture`, scaled to the tray's size (the setup's pixmaps
// are for the status notifier item). Hands the making of the icon to the UI thread and returns at once; any
// thread. The icon is made once the main window has been drawn
// (tk::when_main_window_drawn). A failure to make it ends `loop` with that
// failure. The icon shows in a tray that exists now or comes later; it goes
// when the returned object goes or the toolkit ends. Nothing is made once
// `loop` quits.
std::unique_ptr<platform::TrayIcon> make_xembed_tray_icon(platform::TrayIconSetup setup, image::Picture picture,
                                                          std::shared_ptr<platform::TrayLoop> loop);

}  // namespace folio::tk
