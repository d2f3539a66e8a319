// The interface names fonts that Linux may lack; Tk falls back, and the CJK
// font that the set-up installs gives the Chinese texts their glyphs.
#include <gtest/gtest.h>

#include "support/tk_fixture.h"
#include "tk/host.h"
#include "tk/widget.h"

using folio::tk::call;
using folio::tk::Font;

namespace {

class Fonts : public folio::testing::TkTest {};

std::string family_of(const Font& font) { return call({"font", "actual", font.obj(), "-family"}).str(); }

int pixels_of(const Font& font) {
  // Points to pixels at Tk's scaling, as Tk draws them.
  return static_cast<int>(font.size * call({"tk", "scaling"}).to_double() + 0.5);
}

TEST_F(Fonts, TheDefaultFamilyIsInstalledAndNamedFontsFallBack) {
  EXPECT_EQ(family_of(Font{"", 14, {"bold"}}), folio::tk::kDefaultFontFamily);
  for (const char* named : {"Cascadia Mono SemiBold", "Cascadia Mono", "Bahnschrift", "Arial"}) {
    const Font font{named, 15, {}};
    EXPECT_FALSE(family_of(font).empty()) << named;
    EXPECT_GT(call({"font", "measure", font.obj(), "OpenBook"}).to_int(), 0) << named;
  }
}

TEST_F(Fonts, ChineseTextIsDrawnWithFullWidthGlyphsInEveryNamedFont) {
  // CJK glyphs are square: three of them take about three times the font's
  // pixel size. Without a CJK font Tk would draw narrow boxes or nothing.
  for (const char* named : {"", "Cascadia Mono SemiBold", "Bahnschrift"}) {
    const Font font{named, 15, {}};
    const int width = call({"font", "measure", font.obj(), "萬卷匣"}).to_int();
    const int em = pixels_of(font);
    EXPECT_GE(width, 3 * em * 9 / 10) << named;
    EXPECT_LE(width, 3 * em * 12 / 10) << named;
  }
}

}  // namespace
