// The flow re-layout of the function buttons, as plain arithmetic: given the
// canvas width and each button's grid cell, horizontal pads and width, one
// pass says which buttons move to which cell. The toolkit adapter in
// relayout_tk.cpp reads the grid and applies the moves.
#pragma once

#include <cstddef>
#include <vector>

namespace folio::main_window {

struct GridSlot {
  int row = -1;     // -1 when the widget's grid information has no row
  int column = -1;  // -1 when it has no column
  // Horizontal pad before and after the widget; a single pad counts on both
  // sides.
  int pad_before = 0;
  int pad_after = 0;
  int width = 0;  // the widget's current width in pixels
};

struct GridMove {
  std::size_t index;  // position of the widget in the input, creation order
  int row;
  int column;
};

// One re-layout pass over the widgets in creation order: each widget moves at
// most once. Widths and pads are the ones read before the pass; a move does
// not change them. A move never puts a widget on a cell that another holds
// (left there by an earlier pass, after the canvas shrank in two steps, say):
// it takes the column after the last one held in that row instead.
std::vector<GridMove> relayout_pass(int canvas_width, const std::vector<GridSlot>& slots);

// The slots after the moves of a pass, for running several passes.
std::vector<GridSlot> apply_moves(std::vector<GridSlot> slots, const std::vector<GridMove>& moves);

// The number of grid rows that widgets occupy: one more than the highest
// row + rowspan - 1 (row -1 and span 1 where the grid information has none),
// 0 without widgets.
struct RowSpan {
  int row = -1;
  int rowspan = 1;
};
int grid_row_count(const std::vector<RowSpan>& cells);

}  // namespace folio::main_window
