// The colours a canvas repaint gives: the canvas background and the function
// buttons' fill and corner colour. The buttons take the option colour when it
// is customised, that is when its text differs from its default, case
// included, and the background colour otherwise.
#pragma once

#include <string>

#include "txe.h"

namespace folio::main_window {

struct RepaintColours {
  // The canvas background to set when no wallpaper is drawn: the background
  // colour, its default included, so a canvas that showed another colour
  // shows the default again.
  std::string canvas_background;
  // Fill and corner background of every function button.
  std::string buttons;
};

RepaintColours repaint_colours(const ThemeValues& current, const ThemeValues& defaults);

}  // namespace folio::main_window
