#include <gtest/gtest.h>

#include <filesystem>

#include "main_window/picture_scaling.h"
#include "support/config_files.h"
#include "text/file_stamp.h"

namespace folio::main_window {
namespace {

namespace fs = std::filesystem;
const fs::path kWallpaperFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

// An opened wallpaper stands for its file as long as the same file stands
// at the same path: another picture put there, or another path, is not it.
TEST(OpenedWallpaper, IsItsFileUntilAnotherStandsAtThePath) {
  folio::testing::TempDir dir;
  const fs::path wallpaper = dir.path() / "wallpaper.png";
  fs::copy_file(kWallpaperFixtures / "wide.png", wallpaper);
  OpenedWallpaper opened{wallpaper, text::stamp_of(wallpaper), image::open_resized(wallpaper, 800, 600), {}};
  ASSERT_TRUE(opened.stamp);
  EXPECT_TRUE(opened.is_file(wallpaper, text::stamp_of(wallpaper)));

  const fs::path other = dir.path() / "other.png";
  fs::copy_file(kWallpaperFixtures / "wide.png", other);
  EXPECT_FALSE(opened.is_file(other, text::stamp_of(other)));

  fs::remove(wallpaper);
  EXPECT_FALSE(opened.is_file(wallpaper, text::stamp_of(wallpaper)));
  fs::copy_file(kWallpaperFixtures / "rgba.png", wallpaper);
  EXPECT_FALSE(opened.is_file(wallpaper, text::stamp_of(wallpaper)));
}

// A wallpaper fits the size of its picture only, whole picture kept or not:
// a picture of any other size is made before it is shown.
TEST(OpenedWallpaper, FitsTheSizeOfItsPictureOnly) {
  const image::Picture whole = image::open_picture(kWallpaperFixtures / "wide.png");
  for (const image::Picture& kept : {whole, image::Picture()}) {
    OpenedWallpaper sized{"w.png", std::nullopt, image::resize(whole, 80, 60), kept};
    EXPECT_TRUE(sized.fits(80, 60));
    EXPECT_FALSE(sized.fits(80, 61));
    EXPECT_FALSE(sized.fits(400, 100));
  }
  OpenedWallpaper sized{"w.png", std::nullopt, image::resize(whole, 80, 60), {}};
  // Without a stamp (the file could not be looked at) it is no file's.
  EXPECT_FALSE(sized.is_file("w.png", std::nullopt));
}

}  // namespace
}  // namespace folio::main_window
