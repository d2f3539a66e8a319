// The test seam of the function-button canvas: what its repaints did, read
// by the tests and the repaint benchmark.
#pragma once

#include <utility>

#include "main_window/button_canvas.h"

namespace folio::main_window {

struct ButtonCanvasSeam {
  // Repaints of `canvas` that were not skipped, since it was made.
  static int repaint_count(const ButtonCanvas& canvas) { return canvas.repaint_count_; }
  // The size of the picture that `canvas` put in its photo last, as it was
  // handed to it.
  static std::pair<int, int> drawn_size(const ButtonCanvas& canvas) {
    return {canvas.drawn_width_, canvas.drawn_height_};
  }
};

}  // namespace folio::main_window
