#include "txe.h"

#include <gtest/gtest.h>

#include <set>

#include "support/config_files.h"

namespace folio {
namespace {

namespace fs = std::filesystem;
using folio::testing::TempDir;

// The 24 asset files, relative to the program folder.
const std::vector<std::string> kFiles = {
    "assets/folioware.ico", "assets/folioware.png", "assets/open_book.png", "assets/open_book.ico",
    "assets/settings_icon.png", "assets/refresh.png", "assets/download2.png", "assets/search.png",
    "assets/search.ico", "assets/beach_ball.png", "assets/transparent.png", "assets/download.png",
    "assets/download.ico", "assets/download2.ico", "assets/clock.png", "assets/clock.ico",
    "assets/about.png", "assets/about.ico", "assets/about_no_circle.png", "assets/about_no_circle.ico",
    "assets/wrench.ico", "assets/edit_book.ico", "assets/edit_book.png", "assets/ex.png",
};

void make_assets(const fs::path& root) {
  fs::create_directories(root / "assets");
  for (const auto& f : kFiles) folio::testing::write_bytes(root / f, "x");
}

TEST(Textures, BuildsAbsolutePathsForEveryAttribute) {
  TempDir dir;
  make_assets(dir.path());
  const Textures t(dir.path());
  const std::string a = (dir.path() / "assets").string() + "/";
  EXPECT_EQ(t.folioware, a + "folioware.ico");
  EXPECT_EQ(t.folioware_picture, a + "folioware.png");
  EXPECT_EQ(t.import_icon, a + "download2.png");
  EXPECT_EQ(t.download_alt_picture, a + "download2.png");
  EXPECT_EQ(t.about_no_circle_ico, a + "about_no_circle.ico");
  EXPECT_EQ(t.ex_picture, a + "ex.png");
  const std::set<std::string> all = {t.folioware, t.folioware_picture, t.open_book_picture, t.open_book_icon,
                                     t.setting_icon, t.refresh_icon, t.import_icon, t.search_picture,
                                     t.search_icon, t.beach_ball_icon, t.transparent, t.download_picture,
                                     t.download_icon, t.download_alt_picture, t.download_alt_icon,
                                     t.clock_picture, t.clock_icon, t.about_picture, t.about_icon,
                                     t.about_no_circle_picture, t.about_no_circle_ico, t.wrench_ico,
                                     t.edit_book_icon, t.edit_book_picture, t.ex_picture};
  std::set<std::string> expected;
  for (const auto& f : kFiles) expected.insert((dir.path() / f).string());
  EXPECT_EQ(all, expected);
}

TEST(Textures, MissingFileFailsWithItsPath) {
  for (const auto& missing : kFiles) {
    TempDir dir;
    make_assets(dir.path());
    fs::remove(dir.path() / missing);
    try {
      Textures t(dir.path());
      ADD_FAILURE() << "built without " << missing;
    } catch (const AssetMissingError& e) {
      const std::string path = (dir.path() / missing).string();
      EXPECT_EQ(e.path(), path);
      EXPECT_EQ(std::string(e.what()), "資源 " + path + " 遺失");
    }
  }
}

TEST(Textures, FirstMissingInTableOrderIsReported) {
  TempDir dir;
  make_assets(dir.path());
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
