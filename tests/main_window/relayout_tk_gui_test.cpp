/*
 * Runs the relayout on real Tk widgets: the fixture grids six frames in a canvas, a test calls
 * relayout_grid_children with a width, and the result is read back through Tk's `grid info`. The
 * width is an argument, so the canvas itself stays at 1280 while narrower ones are tried. The
 * frames are kept in creation order, which the expected cells rely on.
 */
#include "main_window/relayout_tk.h"

#include <string>
#include <utility>
#include <vector>

#include "support/tk_fixture.h"

namespace folio::main_window {
namespace {

using Cell = std::pair<int, int>;

class RelayoutTk : public folio::testing::TkTest {
 protected:
  // Six 140-pixel children of a canvas, gridded like the function buttons.
  void SetUp() override {
    TkTest::SetUp();
    canvas_ = tk::new_path();
    tk::call({"canvas", canvas_, "-width", 1280, "-height", 700, "-bd", 0, "-highlightthickness", 0});
    tk::call({"pack", canvas_});
    for (int i = 0; i < 6; ++i) {
      children_.push_back(tk::new_path(canvas_));
      tk::call({"frame", children_.back(), "-width", 140, "-height", 80, "-bg", "grey"});
      // A single pad value counts on both sides, so a child takes 30 + 140 + 30 = 200 pixels.
      tk::call({"grid", children_.back(), "-row", 0, "-column", i, "-padx", 30, "-pady", 10});
    }
  }

  // `grid info` answers with a flat list of names and values, hence the steps of two. It is empty
  // for a widget that is not gridded, which then reads as (-1, -1).
  std::vector<Cell> cells() {
    std::vector<Cell> out;
    for (const auto& child : children_) {
      const auto info = tk::call({"grid", "info", child}).to_list();
      int row = -1, column = -1;
      for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
        if (info[i].str() == "-row") row = info[i + 1].to_int();
        if (info[i].str() == "-column") column = info[i + 1].to_int();
      }
      out.emplace_back(row, column);
    }
    return out;
  }

  std::string option(const std::string& child, const std::string& name) {
    const auto info = tk::call({"grid", "info", child}).to_list();
    for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
      if (info[i].str() == name) return info[i + 1].str();
    }
    return {};
  }

  std::string canvas_;
  std::vector<std::string> children_;
};

TEST_F(RelayoutTk, MovesTheOverflowDownAndKeepsThePads) {
  relayout_grid_children(children_, 650);
  // Tk's grid places widgets when idle; without this the `winfo` positions below would still be
  // the old ones.
  tk::call({"update", "idletasks"});
  EXPECT_EQ(cells(), (std::vector<Cell>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  for (const auto& child : children_) {
    EXPECT_EQ(option(child, "-padx"), "30");
    EXPECT_EQ(option(child, "-pady"), "10");
  }
  EXPECT_EQ(grid_rows_of(children_), 2);
  // The fourth child now sits under the first.
  EXPECT_EQ(tk::call({"winfo", "x", children_[3]}).to_int(), tk::call({"winfo", "x", children_[0]}).to_int());
  EXPECT_GT(tk::call({"winfo", "y", children_[3]}).to_int(), tk::call({"winfo", "y", children_[0]}).to_int());
}

TEST_F(RelayoutTk, APadPairIsReadAsBothSidesAndKept) {
  // A child now takes 10 + 140 + 20 = 170 pixels: six need 1020 and miss 1000 by 20. Counting only
  // one side of the pair would give at most 960, and the last child would stay in row 0.
  for (const auto& child : children_) tk::call({"grid", "configure", child, "-padx", tk::Obj::list({10, 20})});
  tk::call({"update", "idletasks"});
  relayout_grid_children(children_, 1000);  // five of 170 + 30 fit
  tk::call({"update", "idletasks"});
  EXPECT_EQ(cells().back(), (Cell{1, 0}));
  EXPECT_EQ(option(children_.back(), "-padx"), "10 20");
}

TEST_F(RelayoutTk, WideningLiftsOneChildPerPass) {
  relayout_grid_children(children_, 650);
  // Three children stand in row 1 and each pass lifts one, so three passes are the fewest that
  // empty it.
  for (int pass = 0; pass < 3; ++pass) relayout_grid_children(children_, 1280);
  EXPECT_EQ(cells(), (std::vector<Cell>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}));
  EXPECT_EQ(grid_rows_of(children_), 1);
}

TEST_F(RelayoutTk, RowCountOfNoChildrenOrUngriddedOnes) {
  EXPECT_EQ(grid_rows_of({}), 0);
  const std::string loose = tk::new_path(canvas_);
  tk::call({"frame", loose});
  EXPECT_EQ(grid_rows_of({loose}), 0);
  tk::call({"grid", loose, "-row", 3, "-rowspan", 2});
  // Row 3 with a span of 2 ends at 5. Only the children passed in count, not the six others in the
  // canvas.
  EXPECT_EQ(grid_rows_of({loose}), 5);
}

}  // namespace
}  // namespace folio::main_window
