/*
 * Picks the repaint colours by comparing the option colour's text with its default: "#ffffff"
 * against a default of "#FFFFFF" counts as customised and is used.
 */
#include "main_window/repaint_colours.h"

namespace folio::main_window {

RepaintColours repaint_colours(const ThemeValues& current, const ThemeValues& defaults) {
  RepaintColours colours;
  colours.canvas_background = current.main_label_background_color;
  colours.buttons = current.main_options_background_color != defaults.main_options_background_color
                        ? current.main_options_background_color
                        : current.main_label_background_color;
  return colours;
}

}  // namespace folio::main_window
