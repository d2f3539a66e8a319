#include <gtest/gtest.h>

#include <filesystem>

#include "main_window/button_canvas.h"
#include "support/config_files.h"

namespace folio::main_window {
namespace {

namespace fs = std::filesystem;
const fs::path kWallpaperFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

TEST(OpenedWallpaper, OpensAFileOnceAndAgainOnlyWhenItChanged) {
  folio::testing::TempDir dir;
  const fs::path wallpaper = dir.path() / "wallpaper.png";
  fs::copy_file(kWallpaperFixtures / "wide.png", wallpaper);

  OpenedWallpaper opened;
  const std::uint8_t* first = opened.get(wallpaper).rgba().data();
  EXPECT_EQ(opened.get(wallpaper).rgba().data(), first);  // the same pixels, not opened again
  EXPECT_EQ(opened.get(wallpaper).width(), 400);

  // Another picture put at the same path is opened anew.
  fs::remove(wallpaper);
  fs::copy_file(kWallpaperFixtures / "rgba.png", wallpaper);
  EXPECT_NE(opened.get(wallpaper).width(), 400);

  // Another path is another picture.
  const fs::path other = dir.path() / "other.png";
  fs::copy_file(kWallpaperFixtures / "wide.png", other);
  EXPECT_EQ(opened.get(other).width(), 400);
}

TEST(OpenedWallpaper, AFileThatCannotBeReadRaisesEveryTime) {
  folio::testing::TempDir dir;
  OpenedWallpaper opened;
  EXPECT_THROW(opened.get(kWallpaperFixtures / "damaged.png"), image::ImageError);
  EXPECT_THROW(opened.get(kWallpaperFixtures / "damaged.png"), image::ImageError);
  EXPECT_THROW(opened.get(dir.path()), image::ImageError);
  EXPECT_THROW(opened.get(dir.path() / "missing.png"), image::ImageError);
  EXPECT_EQ(opened.get(kWallpaperFixtures / "wide.png").width(), 400);
}

}  // namespace
}  // namespace folio::main_window
