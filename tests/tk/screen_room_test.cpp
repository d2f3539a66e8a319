// The arithmetic that keeps a window within its screen's work area: the room
// a work area leaves a framed window, and where a window stands once kept
// within it. The frames here are lopsided, so that a side left out or
// counted twice shows.
#include "tk/screen_room.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace folio::tk {
namespace {

// Left, right, top, bottom: each a different width.
constexpr FrameSides kFrame{3, 5, 21, 7};
constexpr FrameSides kNoFrame{};
// A laptop's screen with a panel of 30 pixels at its top.
constexpr Area kUnderAPanel{0, 30, 1366, 738};

struct RoomCase {
  std::string name;
  Area area;
  FrameSides sides;
  Size room;
};
void PrintTo(const RoomCase& c, std::ostream* out) { *out << c.name; }

class RoomWithin : public ::testing::TestWithParam<RoomCase> {};

TEST_P(RoomWithin, IsTheAreaLessTheFrameOnEverySide) {
  EXPECT_EQ(room_within(GetParam().area, GetParam().sides), GetParam().room);
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, RoomWithin,
    ::testing::Values(RoomCase{"AWholeScreenWithoutAFrame", {0, 0, 1366, 768}, kNoFrame, {1366, 768}},
                      RoomCase{"AWholeScreenUnderAFrame", {0, 0, 1366, 768}, kFrame, {1358, 740}},
                      RoomCase{"AnAreaBesideAPanelUnderAFrame", kUnderAPanel, kFrame, {1358, 710}},
                      RoomCase{"AFrameLargerThanTheArea", {0, 0, 6, 20}, kFrame, {1, 1}}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return info.param.name; });

struct KeepCase {
  std::string name;
  Area area;
  FrameSides sides;
  Placement window;  // inside size, and the frame's outer corner
  Placement kept;
};
void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }

class KeptWithin : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeptWithin, CutsTheWindowToTheRoomAndMovesItsFrameIntoTheArea) {
  EXPECT_EQ(kept_within(GetParam().window, GetParam().area, GetParam().sides), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, KeptWithin,
    ::testing::Values(
        KeepCase{"AWindowWithinStaysAsItIs", kUnderAPanel, kFrame, {700, 520, 100, 80}, {700, 520, 100, 80}},
        // The frame's right edge at 1366 exactly: 1358 + 3 + 5.
        KeepCase{"AWindowThatFillsTheAreaStaysAsItIs", kUnderAPanel, kFrame, {1358, 710, 0, 30}, {1358, 710, 0, 30}},
        KeepCase{"PastTheRightEdge", kUnderAPanel, kFrame, {700, 520, 700, 80}, {700, 520, 658, 80}},
        KeepCase{"PastTheBottomEdge", kUnderAPanel, kFrame, {700, 520, 100, 300}, {700, 520, 100, 220}},
        KeepCase{"UnderThePanel", kUnderAPanel, kFrame, {700, 520, 100, 10}, {700, 520, 100, 30}},
        KeepCase{"LeftOfTheScreen", kUnderAPanel, kFrame, {700, 520, -40, 80}, {700, 520, 0, 80}},
        KeepCase{"TallerThanTheRoom", kUnderAPanel, kFrame, {1350, 800, 0, 0}, {1350, 710, 0, 30}},
        KeepCase{"WiderAndTallerThanTheRoom", {0, 0, 1024, 768}, kFrame, {1350, 800, 20, 20}, {1016, 740, 0, 0}},
        KeepCase{"WithoutAFrame", {0, 0, 1366, 768}, kNoFrame, {1350, 800, 30, 0}, {1350, 768, 16, 0}}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

}  // namespace
}  // namespace folio::tk
