// The toolkit side of the function-button re-layout: reads the grid cells,
// pads and widths of a container's children, runs one pass of relayout_pass
// and applies its moves with the grid geometry manager. UI thread only.
#pragma once

#include <string>
#include <vector>

namespace folio::main_window {

// One pass over `children` (widget paths in creation order) for a container
// `canvas_width` pixels wide. Pending geometry work is finished first so the
// widths read are current; the moves take effect at Tk's next geometry update.
void relayout_grid_children(const std::vector<std::string>& children, int canvas_width);

// The number of grid rows the children occupy (0 without children).
int grid_rows_of(const std::vector<std::string>& children);

}  // namespace folio::main_window
