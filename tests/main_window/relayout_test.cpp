/*
 * Checks the arithmetic that wraps a row of buttons to a canvas width, without a toolkit. The
 * tests build a list of GridSlot, hand it with a width to relayout_pass, put the returned moves
 * into the list with apply_moves and compare the resulting cells. A pass starts from the cells the
 * last one left, so tests of several passes feed the applied list back in. A button's position in
 * the list is its identity throughout: the moves name it by that index, and the expected cells
 * stand in the same order.
 */
#include "main_window/relayout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace folio::main_window {
namespace {

using Cell = std::pair<int, int>;  // row, column

// Buttons as main places them: one row, columns 0..n-1, pad 30 on each side.
std::vector<GridSlot> one_row(int count, int width, int pad_before = 30, int pad_after = 30) {
  // The initialiser follows the member order of GridSlot: row, column, pad before, pad after,
  // width. Reordering the numbers would still compile, as they are all ints.
  std::vector<GridSlot> slots;
  for (int i = 0; i < count; ++i) slots.push_back({0, i, pad_before, pad_after, width});
  return slots;
}

// Overwrites cells by index, so `cells` must not be longer than `slots`; slots beyond its end keep
// the cell they had.
std::vector<GridSlot> with_cells(std::vector<GridSlot> slots, const std::vector<Cell>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    slots[i].row = cells[i].first;
    slots[i].column = cells[i].second;
  }
  return slots;
}

std::vector<Cell> cells_of(const std::vector<GridSlot>& slots) {
  std::vector<Cell> cells;
  for (const GridSlot& slot : slots) cells.emplace_back(slot.row, slot.column);
  return cells;
}

struct PassCase {
  std::string name;
  int canvas_width;
  // The pass sees these cells as the present grid, so the same width can give different results
  // for different starts.
  std::vector<GridSlot> before;
  std::vector<Cell> after;  // every button's cell after one pass
};

class OnePass : public ::testing::TestWithParam<PassCase> {};

// One pass need not reach a final layout. At 450 only two buttons of 200 fit, and the other four
// all go to row 1, though they take 800 pixels there.
TEST_P(OnePass, PlacesEveryButton) {
  const PassCase& c = GetParam();
  const auto moves = relayout_pass(c.canvas_width, c.before);
  // Compares cells after the moves, not the moves themselves, so a move to the cell a button
  // already has would pass here.
  EXPECT_EQ(cells_of(apply_moves(c.before, moves)), c.after);
}

// Six buttons 140 wide with pad 30 on each side take 200 pixels each.
INSTANTIATE_TEST_SUITE_P(
    Table, OnePass,
    ::testing::Values(
        PassCase{"AllSixFit", 1280, one_row(6, 140), {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
        PassCase{"SixthDropsToTheNextRow", 1100, one_row(6, 140), {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}}},
        PassCase{"ThreePerRowInOnePass", 650, one_row(6, 140), {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
        PassCase{"TwoPerRowSendsTheOverflowBelowTheLastCounted", 450, one_row(6, 140),
                 {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        PassCase{"ExactFitOfTheWholeRowMovesNothing", 1200, one_row(6, 140),
                 {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
        PassCase{"OnePixelShortOfAnExactFitMovesTheLast", 1199, one_row(6, 140),
                 {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}}},
        PassCase{"ExactFitNeitherJoinsTheRowAboveNorMovesDown", 1200,
                 with_cells(one_row(6, 140), {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}}),
                 {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}}},
        PassCase{"OneMorePixelLetsTheFirstOfTheRowJoin", 1201,
                 with_cells(one_row(6, 140), {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}}),
                 {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
        // A pad pair (10, 20) counts 30 pixels: 170 + 30 = 200 per button.
        PassCase{"PadPairCountsBothSidesAtAnExactFit", 1200, one_row(6, 170, 10, 20),
                 {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
        PassCase{"PadPairCountsBothSidesWhenShort", 1199, one_row(6, 170, 10, 20),
                 {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}}},
        PassCase{"NoButtons", 100, {}, {}}),
    [](const auto& info) { return info.param.name; });

// At 1280 all six fit (6 * 200 = 1200), yet a pass lifts only one button. The buttons left in row
// 1 keep their columns, so after the first pass that row starts at column 1.
TEST(Relayout, WideningLiftsOneButtonPerPass) {
  auto slots = with_cells(one_row(6, 140), {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}});
  const std::vector<std::vector<Cell>> expected = {
      {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}},
      {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}},
      {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}},
      {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}},
  };
  for (std::size_t pass = 0; pass < expected.size(); ++pass) {
    const auto moves = relayout_pass(1280, slots);
    // At most one rather than exactly one, since the fourth pass finds row 0 complete and has
    // nothing to lift.
    EXPECT_LE(moves.size(), 1u) << "pass " << pass;
    slots = apply_moves(slots, moves);
    EXPECT_EQ(cells_of(slots), expected[pass]) << "pass " << pass;
  }
}

// Four in the first row and two in the second, then a canvas for three: the
// fourth goes down beside the two, never onto the cell of the fifth, where it
// would be hidden under it.
TEST(Relayout, AButtonMovedDownNeverLandsOnAnotherButtonsCell) {
  // Row 0 takes 800 pixels, over the 650 given, so index 3 must go; columns 0 and 1 of row 1 are
  // taken, which leaves column 2.
  auto slots = with_cells(one_row(6, 140), {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}});
  slots = apply_moves(slots, relayout_pass(650, slots));
  EXPECT_EQ(cells_of(slots), (std::vector<Cell>{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 0}, {1, 1}}));
  EXPECT_TRUE(relayout_pass(650, slots).empty());
  // Widening lifts it back first, as the first button of its row.
  slots = apply_moves(slots, relayout_pass(1280, slots));
  // First here means first in creation order: index 3 stood in column 2, behind the two later
  // buttons, and is still the one lifted.
  EXPECT_EQ(cells_of(slots), (std::vector<Cell>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}}));
}

TEST(Relayout, RepeatedPassesSettle) {
  auto slots = one_row(6, 140);
  slots = apply_moves(slots, relayout_pass(650, slots));
  // Both rows now hold 600 of 650 pixels, so nothing has to go down and nothing can come up.
  EXPECT_TRUE(relayout_pass(650, slots).empty());
}

TEST(Relayout, AMoveReportsTheWidgetByItsCreationIndex) {
  const auto moves = relayout_pass(1100, one_row(6, 140));
  // Stops the test here on a wrong count, because reading moves[0] of an empty list is undefined.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].index, 5u);
  EXPECT_EQ(moves[0].row, 1);
  EXPECT_EQ(moves[0].column, 0);
}

// The second button can never fit, so each pass reports a move to the cell it already has. An
// empty move list is therefore no condition to loop on: with such a button it never comes.
TEST(Relayout, AButtonWiderThanTheCanvasIsPlacedBelowTheLastCountedOnEveryPass) {
  std::vector<GridSlot> slots = {{0, 0, 0, 0, 100}, {1, 0, 0, 0, 500}};
  for (int pass = 0; pass < 3; ++pass) {
    const auto moves = relayout_pass(400, slots);
    ASSERT_EQ(moves.size(), 1u) << "pass " << pass;
    EXPECT_EQ(moves[0].index, 1u);
    slots = apply_moves(slots, moves);
    EXPECT_EQ(cells_of(slots), (std::vector<Cell>{{0, 0}, {1, 0}})) << "pass " << pass;
  }
}

TEST(Relayout, FullRowsStackedBelowEachOtherStay) {
  // Two of these would need 600 pixels of the 400, so no row can take in the one below.
  const std::vector<GridSlot> slots = {{0, 0, 0, 0, 300}, {1, 0, 0, 0, 300}, {2, 0, 0, 0, 300}};
  EXPECT_TRUE(relayout_pass(400, slots).empty());
}

// Each pair is a row and its row span, and the result is the largest sum of the two, not a tally
// of filled rows: {1, 3} gives 4, and {2, 1} gives 3 although nothing stands in rows 0 and 1.
TEST(GridRowCount, CountsRowsThatWidgetsOccupy) {
  EXPECT_EQ(grid_row_count({}), 0);
  EXPECT_EQ(grid_row_count({{0, 1}, {0, 1}}), 1);
  EXPECT_EQ(grid_row_count({{0, 1}, {1, 1}}), 2);
  EXPECT_EQ(grid_row_count({{0, 1}, {1, 3}}), 4);
  EXPECT_EQ(grid_row_count({{-1, 1}}), 0);  // a widget outside the grid
  EXPECT_EQ(grid_row_count({{-1, 1}, {2, 1}}), 3);
}

}  // namespace
}  // namespace folio::main_window
