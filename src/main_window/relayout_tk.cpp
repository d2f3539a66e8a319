/*
 * Carries a pass of relayout_pass over to Tk: it reads each child's grid options and width into
 * slots, lets the arithmetic choose the moves, then grids the moved children again. Slots and pads
 * are kept in the order of `children`, because a move names its widget by that index.
 */
#include "main_window/relayout_tk.h"

#include "main_window/relayout.h"
#include "tk/widget.h"

namespace folio::main_window {
namespace {

// A widget's grid information as option -> value; empty when it is not
// managed by the grid.
struct GridInfo {
  std::vector<tk::Obj> words;

  tk::Obj get(const std::string& option) const {
    // Steps over names only, so a value that looks like an option is not matched; a trailing name
    // without a value is ignored. With "-row 2 -column 0", "-column" matches at index 2 and gives
    // the word at 3.
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
      if (words[i].str() == option) return words[i + 1];
    }
    return {};
  }
  int number(const std::string& option, int fallback) const {
    const tk::Obj value = get(option);
    return value.empty() ? fallback : value.to_int();
  }
};

GridInfo grid_info(const std::string& widget) { return {tk::Widget(widget).grid_info()}; }

tk::Pad pad_of(const tk::Obj& words) {
  const std::vector<tk::Obj> pads = words.to_list();
  if (pads.empty()) return {};
  if (pads.size() == 1) return {pads[0].to_int()};
  return {pads[0].to_int(), pads[1].to_int()};
}

}  // namespace

void relayout_grid_children(const std::vector<std::string>& children, int canvas_width) {
  // Widths are read below, so pending geometry work has to be finished first.
  tk::Widget(".").update_idletasks();
  std::vector<GridSlot> slots;
  std::vector<tk::Pad> padx;
  std::vector<tk::Pad> pady;
  for (const std::string& child : children) {
    const GridInfo info = grid_info(child);
    GridSlot slot;
    slot.row = info.number("-row", -1);
    slot.column = info.number("-column", -1);
    padx.push_back(info.get("-padx").empty() ? tk::Pad(0) : pad_of(info.get("-padx")));
    pady.push_back(info.get("-pady").empty() ? tk::Pad(0) : pad_of(info.get("-pady")));
    // With -padx "5 10" and a width of 100, the pass counts 5 + 10 + 100 = 115 pixels.
    slot.pad_before = padx.back().before;
    slot.pad_after = padx.back().after;
    slot.width = tk::Widget(child).width();
    slots.push_back(slot);
  }
  for (const GridMove& move : relayout_pass(canvas_width, slots)) {
    const tk::Widget child(children[move.index]);
    child.grid_remove();
    child.grid({.row = move.row, .column = move.column, .padx = padx[move.index], .pady = pady[move.index]});
  }
}

int grid_rows_of(const std::vector<std::string>& children) {
  std::vector<RowSpan> cells;
  for (const std::string& child : children) {
    const GridInfo info = grid_info(child);
    // A child at row 1 spanning 2 rows ends in row 2 and makes the count 3; one without grid
    // information ends in row -1 and adds nothing.
    cells.push_back({info.number("-row", -1), info.number("-rowspan", 1)});
  }
  return grid_row_count(cells);
}

}  // namespace folio::main_window
