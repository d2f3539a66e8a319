/*
 * Checks which of two theme colours the main window's canvas and buttons are painted in, through a
 * table of settings and expected results. The canvas follows the background colour, while the
 * buttons take the option colour once it differs from its default and the background colour
 * otherwise.
 */
#include "main_window/repaint_colours.h"

#include <gtest/gtest.h>

#include <string>

namespace folio::main_window {
namespace {

struct ColourCase {
  std::string name;
  std::string background;
  std::string option;
  std::string canvas;
  std::string buttons;
};

class RepaintColoursTable : public ::testing::TestWithParam<ColourCase> {};

TEST_P(RepaintColoursTable, FollowsWhichColoursAreCustomised) {
  const ColourCase& c = GetParam();
  // Starting from the defaults leaves the two colours set below as the only possible differences.
  ThemeValues current = Themes::defaults();
  current.main_label_background_color = c.background;
  current.main_options_background_color = c.option;
  // Defaults are compared as text: "#FFF8DB" names the same colour as "#fff8db" but counts as
  // customised.
  const RepaintColours colours = repaint_colours(current, Themes::defaults());
  EXPECT_EQ(colours.canvas_background, c.canvas);
  EXPECT_EQ(colours.buttons, c.buttons);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RepaintColoursTable,
    ::testing::Values(
        ColourCase{"BothDefault", "#fff8db", "#fff8db", "#fff8db", "#fff8db"},
        ColourCase{"CustomBackground", "#123456", "#fff8db", "#123456", "#123456"},
        ColourCase{"CustomOption", "#fff8db", "#abcdef", "#fff8db", "#abcdef"},
        ColourCase{"BothCustom", "#123456", "#abcdef", "#123456", "#abcdef"},
        // The default written in capitals is customised.
        ColourCase{"CapitalDefaultBackgroundIsCustomised", "#FFF8DB", "#fff8db", "#FFF8DB", "#FFF8DB"},
        ColourCase{"CapitalDefaultOptionIsCustomised", "#fff8db", "#FFF8DB", "#fff8db", "#FFF8DB"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace folio::main_window
