// Asks the desktop for a dark title bar on a top-level window: the property
// _GTK_THEME_VARIANT = "dark" (UTF8_STRING) on the window's wrapper, the X
// window that Tk puts around the toplevel and that the window manager frames.
#pragma once

#include <string>

namespace folio::tk {

// `toplevel` is the Tk path of a top-level window. True when the request was
// made: the property was set on the wrapper, or, for a toplevel never mapped
// (Tk makes the wrapper at the first map, also after a withdrawn start), it
// will be set as soon as Tk puts the toplevel into its wrapper. False when the
// toolkit is not running, the path names no toplevel, or an X call failed.
// UI thread only; never throws.
bool set_dark_title_bar(const std::string& toplevel) noexcept;

}  // namespace folio::tk
