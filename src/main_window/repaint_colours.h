// The colours a canvas repaint gives: the canvas background (only when the
// background colour is customised) and the function buttons' fill and corner
// colour. A colour is customised when its text differs from its default,
// case included.
#pragma once

#include <optional>
#include <string>

#include "txe.h"

namespace folio::main_window {

struct RepaintColours {
  // The canvas background to set when no wallpaper is drawn; none leaves the
  // canvas background as it is.
  std::optional<std::string> canvas_background;
  // Fill and corner background of every function button.
  std::string buttons;
};

RepaintColours repaint_colours(const ThemeValues& current, const ThemeValues& defaults);

}  // namespace folio::main_window
