#include "main_window/relayout_tk.h"

#include "main_window/relayout.h"
#include "tk/host.h"

namespace folio::main_window {
namespace {

// A widget's grid information as option -> value; empty when it is not
// managed by the grid.
struct GridInfo {
  std::vector<tk::Obj> words;

  tk::Obj get(const std::string& option) const {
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

GridInfo grid_info(const std::string& widget) { return {tk::call({"grid", "info", widget}).to_list()}; }

}  // namespace

void relayout_grid_children(const std::vector<std::string>& children, int canvas_width) {
  tk::call({"update", "idletasks"});
  std::vector<GridSlot> slots;
  std::vector<tk::Obj> padx;
  std::vector<tk::Obj> pady;
  for (const std::string& child : children) {
    const GridInfo info = grid_info(child);
    GridSlot slot;
    slot.row = info.number("-row", -1);
    slot.column = info.number("-column", -1);
    padx.push_back(info.get("-padx").empty() ? tk::Obj(0) : info.get("-padx"));
    pady.push_back(info.get("-pady").empty() ? tk::Obj(0) : info.get("-pady"));
    const std::vector<tk::Obj> pads = padx.back().to_list();
    slot.pad_before = pads.empty() ? 0 : pads[0].to_int();
    slot.pad_after = pads.size() > 1 ? pads[1].to_int() : slot.pad_before;
    slot.width = tk::call({"winfo", "width", child}).to_int();
    slots.push_back(slot);
  }
  for (const GridMove& move : relayout_pass(canvas_width, slots)) {
    const std::string& child = children[move.index];
    tk::call({"grid", "remove", child});
    tk::call({"grid", "configure", child, "-row", move.row, "-column", move.column, "-padx", padx[move.index],
              "-pady", pady[move.index]});
  }
}

int grid_rows_of(const std::vector<std::string>& children) {
  std::vector<RowSpan> cells;
  for (const std::string& child : children) {
    const GridInfo info = grid_info(child);
    cells.push_back({info.number("-row", -1), info.number("-rowspan", 1)});
  }
  return grid_row_count(cells);
}

}  // namespace folio::main_window
