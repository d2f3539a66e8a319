/*
 * Checks that the asset path table, the theme defaults and the hex colour check behave as the rest
 * of the program expects. The Textures tests fill a temporary folder with files named after the
 * real assets directory, then build a Textures on it, either whole or with chosen files taken
 * away. The expected names are thus read from the source tree at run time, while the counts 25 and
 * 24 are fixed here and must change together with the assets.
 */
#include "txe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/config_files.h"

namespace folio {
namespace {

namespace fs = std::filesystem;
using folio::testing::TempDir;

// Every attribute of Textures, in the order the class declares them.
std::vector<std::string> all_paths(const Textures& t) {
  return {t.folioware,          t.folioware_picture,    t.open_book_picture,       t.open_book_icon,
          t.setting_icon,       t.refresh_icon,         t.import_icon,             t.search_picture,
          t.search_icon,        t.beach_ball_icon,      t.transparent,             t.download_picture,
          t.download_icon,      t.download_alt_picture, t.download_alt_icon,       t.clock_picture,
          t.clock_icon,         t.about_picture,        t.about_icon,              t.about_no_circle_picture,
          t.about_no_circle_ico, t.wrench_ico,          t.edit_book_icon,          t.edit_book_picture,
          t.ex_picture};
}
// A Textures is its 25 paths and nothing else, so all_paths() reads every one.
static_assert(sizeof(Textures) == 25 * sizeof(std::string));

// The asset files the program ships: the source tree's assets/, which the
// asset store packs and the program extracts.
std::vector<std::string> shipped_assets() {
  // A directory iterator gives its entries in no fixed order, so the names are sorted to keep runs
  // and failure output repeatable.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(FOLIOWARE_SOURCE_DIR) / "assets")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void make_assets(const fs::path& root) {
  fs::create_directories(root / "assets");
  // One byte of content is enough, since these tests depend on which names exist and not on
  // readable images.
  for (const auto& name : shipped_assets()) folio::testing::write_bytes(root / "assets" / name, "x");
}

TEST(Textures, TwentyFiveAbsolutePathsNameTheTwentyFourShippedAssets) {
  TempDir dir;
  make_assets(dir.path());
  const Textures t(dir.path());
  const std::string a = (dir.path() / "assets").string() + "/";
  EXPECT_EQ(t.folioware, a + "folioware.ico");
  EXPECT_EQ(t.folioware_picture, a + "folioware.png");
  // The one file that serves two attributes.
  EXPECT_EQ(t.import_icon, a + "download2.png");
  EXPECT_EQ(t.download_alt_picture, a + "download2.png");
  EXPECT_EQ(t.about_no_circle_ico, a + "about_no_circle.ico");
  EXPECT_EQ(t.wrench_ico, a + "wrench.ico");
  EXPECT_EQ(t.ex_picture, a + "ex.png");

  const std::vector<std::string> paths = all_paths(t);
  EXPECT_EQ(paths.size(), 25u);
  const std::vector<std::string> shipped = shipped_assets();
  EXPECT_EQ(shipped.size(), 24u);
  // The set folds the shared download2.png into one entry, so 25 paths become 24 names. Equality
  // works both ways: a shipped file that no attribute names fails, and so does an attribute naming
  // a file that is not shipped.
  std::set<std::string> expected;
  for (const auto& name : shipped) expected.insert(a + name);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
}

TEST(Textures, MissingFileFailsWithItsPath) {
  for (const auto& missing : shipped_assets()) {
    // A fresh folder for each round leaves exactly one file missing, so the reported path can only
    // be that one.
    TempDir dir;
    make_assets(dir.path());
    fs::remove(dir.path() / "assets" / missing);
    try {
      Textures t(dir.path());
      ADD_FAILURE() << "built without " << missing;
    } catch (const AssetMissingError& e) {
      const std::string path = (dir.path() / "assets" / missing).string();
      EXPECT_EQ(e.path(), path);
      EXPECT_EQ(std::string(e.what()), "資源 " + path + " 遺失");
    }
  }
}

TEST(Textures, FirstMissingInTableOrderIsReported) {
  TempDir dir;
  make_assets(dir.path());
  // By name ex.png sorts before transparent.png, but it is the last attribute while transparent
  // comes eleventh. Expecting transparent.png therefore tells table order from alphabetical order.
  fs::remove(dir.path() / "assets/ex.png");
  fs::remove(dir.path() / "assets/transparent.png");
  try {
    Textures t(dir.path());
    ADD_FAILURE();
  } catch (const AssetMissingError& e) {
    EXPECT_EQ(e.path(), (dir.path() / "assets/transparent.png").string());
  }
}

TEST(Textures, FolderStandingForAFilePasses) {
  TempDir dir;
  make_assets(dir.path());
  fs::remove(dir.path() / "assets/clock.ico");
  // A directory takes the removed icon's name: the constructor asks only that something exists at
  // the path, not that it is a regular file.
  fs::create_directory(dir.path() / "assets/clock.ico");
  EXPECT_NO_THROW(Textures{dir.path()});
}

TEST(Themes, EveryInstanceStartsAtItsOwnDefaults) {
  Themes app("/anywhere");
  EXPECT_EQ(app.tool_bar_color, "#ffe05e");
  EXPECT_EQ(app.main_label_background_color, "#fff8db");
  EXPECT_EQ(app.main_options_background_color, "#fff8db");
  EXPECT_FALSE(app.fmr_wallpaper_path.has_value());
  EXPECT_EQ(app.original_value, static_cast<const ThemeValues&>(app));

  // Both the current values and original_value are altered before a second instance is built, so
  // state shared between instances would show up in it.
  app.tool_bar_color = "#000";
  app.fmr_wallpaper_path = "/w.png";
  app.original_value.main_options_background_color = "#111";
  const Themes other("/anywhere");
  EXPECT_EQ(other.tool_bar_color, "#ffe05e");
  EXPECT_FALSE(other.fmr_wallpaper_path.has_value());
  EXPECT_EQ(other.original_value, Themes::defaults());
}

TEST(CheckTextValidHexCode, AcceptsOnlyThreeOrSixHexDigits) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The last case is five bytes but four characters, as é takes two bytes in UTF-8. Counted in
  // characters it has the length of a valid "#abc", and must still be refused.
  const std::vector<Case> cases = {
      {"#ffe05e", true}, {"#aBc", true},    {"#ABCDEF", true}, {"#09f", true},
      {"#abcd", false},  {"#abcde", false}, {"red", false},    {"ffe05e", false},
      {"", false},       {" #abc", false},  {"#abc ", false},  {"#ggg", false},
      {"#", false},      {"#ab\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_text_valid_hex_code(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace folio
