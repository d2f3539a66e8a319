// The test seam of the function-button canvas: what its repaints did, read
// by the tests and the repaint benchmark.
#pragma once

#include "main_window/button_canvas.h"

namespace folio::main_window {

struct ButtonCanvasSeam {
  // Repaints of `canvas` that were not skipped, since it was made.
  static int repaint_count(const ButtonCanvas& canvas) { return canvas.repaint_count_; }
};

}  // namespace folio::main_window
