/*
 * Checks the main window's size and grid minimums for the room a screen offers. Unknown room, or
 * room of at least 1280 x 800, gives the full layout; one pixel less either way gives the reduced
 * one, built by giving().
 */
#include "main_window/screen_fit.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace folio::main_window {
namespace {

struct FitCase {
  std::string name;
  std::optional<Room> room;
  MainWindowLayout layout;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class MainWindowFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(MainWindowFit, SizeAndGrid) { EXPECT_EQ(layout_for(GetParam().room), GetParam().layout); }

// The row minimums add up to the height: 750 + 50 = 800.
constexpr MainWindowLayout kFull{
    .full = true, .width = 1280, .height = 800, .column_minsize = 1280, .canvas_minsize = 750, .tool_bar_minsize = 50};

// Zero minimums let the canvas shrink while the tool bar keeps its 50 pixels. The caller passes
// the size already limited: a room of 1364 x 743 expects 1280 x 743, and one of 0 x -5 expects 1 x
// 1.
MainWindowLayout giving(int width, int height) {
  return {.full = false,
          .width = width,
          .height = height,
          .column_minsize = 0,
          .canvas_minsize = 0,
          .tool_bar_minsize = 50};
}

// Rooms under openbox, whose frame takes 2 pixels across and 25 down.
INSTANTIATE_TEST_SUITE_P(Rooms, MainWindowFit,
                         ::testing::Values(FitCase{"NothingKnown", std::nullopt, kFull},
                                           FitCase{"FullHdUnderAFrame", Room{1918, 1055}, kFull},
                                           FitCase{"ExactlyTheWindowWithoutAFrame", Room{1280, 800}, kFull},
                                           FitCase{"OnePixelShort", Room{1280, 799}, giving(1280, 799)},
                                           FitCase{"OnePixelNarrow", Room{1279, 800}, giving(1279, 800)},
                                           FitCase{"A1280x800ScreenUnderAFrame", Room{1278, 775}, giving(1278, 775)},
                                           FitCase{"A1366x768ScreenUnderAFrame", Room{1364, 743}, giving(1280, 743)},
                                           FitCase{"A1024x768ScreenUnderAFrame", Room{1022, 743}, giving(1022, 743)},
                                           FitCase{"A1024x768ScreenWithoutAFrame", Room{1024, 768}, giving(1024, 768)},
                                           FitCase{"NoRoomAtAll", Room{0, -5}, giving(1, 1)}),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace folio::main_window
