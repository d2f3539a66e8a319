#include "main_window/relayout.h"

#include <algorithm>
#include <map>

namespace folio::main_window {

std::vector<GridMove> relayout_pass(int canvas_width, const std::vector<GridSlot>& slots) {
  std::vector<GridMove> moves;
  // Work in 64 bits: widths and pads come from the toolkit and are summed.
  long long total_width = 0;
  std::map<int, int> line_count;  // row moved into -> last column handed out there
  int previous_row = 0;
  int previous_column = 0;

  for (std::size_t i = 0; i < slots.size(); ++i) {
    const GridSlot& slot = slots[i];
    const long long widget_total = static_cast<long long>(slot.pad_before) + slot.pad_after + slot.width;

    if (previous_row != slot.row) {
      // The first widget of a row joins the end of the row before when it fits.
      if (canvas_width > total_width + widget_total) {
        moves.push_back({i, previous_row, previous_column + 1});
      }
      total_width = 0;
    }

    if (canvas_width < total_width + widget_total) {
      // Too wide for the current row: down to the row below the last counted
      // widget; it adds nothing to the current row.
      const int new_row = previous_row + 1;
      auto [entry, fresh] = line_count.try_emplace(new_row, 0);
      if (!fresh) ++entry->second;
      moves.push_back({i, new_row, entry->second});
      continue;
    }

    total_width += widget_total;
    previous_row = slot.row;
    previous_column = slot.column;
  }
  return moves;
}

std::vector<GridSlot> apply_moves(std::vector<GridSlot> slots, const std::vector<GridMove>& moves) {
  for (const GridMove& move : moves) {
    slots.at(move.index).row = move.row;
    slots.at(move.index).column = move.column;
  }
  return slots;
}

int grid_row_count(const std::vector<RowSpan>& cells) {
  if (cells.empty()) return 0;
  int highest = -1;
  for (const RowSpan& cell : cells) highest = std::max(highest, cell.row + cell.rowspan - 1);
  return highest + 1;
}

}  // namespace folio::main_window
