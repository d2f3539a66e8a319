#include "main_window/relayout.h"

#include <algorithm>
#include <map>
#include <set>

namespace folio::main_window {

namespace {

// The cells the widgets hold while a pass moves them, so that no move puts a
// widget on a cell that another holds (the two would be drawn in one place,
// the later over the earlier, and the one below could not be reached).
class Cells {
 public:
  explicit Cells(const std::vector<GridSlot>& slots) {
    for (const GridSlot& slot : slots) held_[slot.row].insert(slot.column);
  }
  // Moves a widget from `from` to row `row`: column `wanted`, or, when another
  // widget holds that cell, the column after the last one held in that row.
  int move(const GridSlot& from, int row, int wanted) {
    const auto own = held_.find(from.row);
    if (own != held_.end()) {
      if (const auto cell = own->second.find(from.column); cell != own->second.end()) own->second.erase(cell);
    }
    std::multiset<int>& columns = held_[row];
    const int column = columns.contains(wanted) ? *columns.rbegin() + 1 : wanted;
    columns.insert(column);
    return column;
  }

 private:
  std::map<int, std::multiset<int>> held_;  // row -> the columns held there
};

}  // namespace

std::vector<GridMove> relayout_pass(int canvas_width, const std::vector<GridSlot>& slots) {
  std::vector<GridMove> moves;
  Cells cells(slots);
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
        moves.push_back({i, previous_row, cells.move(slot, previous_row, previous_column + 1)});
      }
      total_width = 0;
    }

    if (canvas_width < total_width + widget_total) {
      // Too wide for the current row: down to the row below the last counted
      // widget; it adds nothing to the current row.
      const int new_row = previous_row + 1;
      auto [entry, fresh] = line_count.try_emplace(new_row, 0);
      if (!fresh) ++entry->second;
      entry->second = cells.move(slot, new_row, entry->second);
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
