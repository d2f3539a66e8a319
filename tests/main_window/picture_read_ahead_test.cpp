// Pictures read ahead at start-up: what a PictureLoad takes is the file as it
// is when taken, whatever happened to it after it was read.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "image/picture.h"
#include "main_window/picture_scaling.h"
#include "support/config_files.h"
#include "support/file_times.h"

namespace folio::main_window {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

std::vector<std::uint8_t> pixels(const image::Picture& picture) {
  return {picture.rgba().begin(), picture.rgba().end()};
}

std::vector<std::uint8_t> expected(const char* fixture, int size) {
  return pixels(image::open_resized(kFixtures / fixture, size, size));
}

// Puts `fixture` at `path` as a new file (a new inode, as an extraction
// that replaces the file makes), or over the old one's bytes in place.
void put(const char* fixture, const fs::path& path, bool in_place) {
  if (in_place) {
    fs::copy_file(kFixtures / fixture, path, fs::copy_options::overwrite_existing);
    return;
  }
  const fs::path fresh = path.string() + ".new";
  fs::copy_file(kFixtures / fixture, fresh);
  fs::rename(fresh, path);
}

TEST(PictureReadAhead, ATakenPictureIsTheFileAsItIsThenWhateverHappenedAfterItWasRead) {
  struct Case {
    const char* name;
    const char* before;  // the file when it is read ahead (none: missing)
    const char* after;   // the file when it is taken (none: as before)
    bool in_place;
  };
  const Case cases[] = {
      {"unchanged", "wide.png", nullptr, false},
      {"replaced by a new file", "wide.png", "rgba.png", false},
      {"rewritten in place", "wide.png", "rgba.png", true},
      {"missing, then made", nullptr, "rgba.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folio::testing::TempDir dir;
    const fs::path picture = dir.path() / "picture.png";
    const fs::path marker = dir.path() / "marker.png";
    fs::copy_file(kFixtures / "filters_rgb.png", marker);
    if (c.before) {
      fs::copy_file(kFixtures / c.before, picture);
      // Changes from now on give the file another stamp, so what is read
      // ahead of an unchanged file is taken.
      folio::testing::wait_until_file_times_pass(picture);
    }

    // The requests are read in order: once the marker is taken, the picture
    // has been read.
    read_pictures_ahead({{picture, 8, 8}, {marker, 4, 4}});
    EXPECT_EQ(pixels(PictureLoad(marker, 4, 4).take_picture()), expected("filters_rgb.png", 4));
    if (c.after) put(c.after, picture, c.in_place);

    EXPECT_EQ(pixels(PictureLoad(picture, 8, 8).take_picture()), expected(c.after ? c.after : c.before, 8));
  }
}

TEST(PictureReadAhead, AFileStillMissingRaisesAndOtherSizesAreReadOnTheirOwn) {
  folio::testing::TempDir dir;
  const fs::path missing = dir.path() / "missing.png";
  const fs::path picture = dir.path() / "picture.png";
  fs::copy_file(kFixtures / "wide.png", picture);
  read_pictures_ahead({{missing, 8, 8}, {picture, 8, 8}, {picture, 0, 0}});

  EXPECT_THROW(PictureLoad(missing, 8, 8).take_picture(), image::ImageError);
  // A size that was not read ahead, then the file's own size, then the read
  // size, each as asked.
  EXPECT_EQ(pixels(PictureLoad(picture, 5, 5).take_picture()), expected("wide.png", 5));
  const image::Picture whole = PictureLoad(picture, 0, 0).take_picture();
  EXPECT_EQ(pixels(whole), pixels(image::open_picture(kFixtures / "wide.png")));
  EXPECT_EQ(whole.width(), 400);
  EXPECT_EQ(pixels(PictureLoad(picture, 8, 8).take_picture()), expected("wide.png", 8));
}

}  // namespace
}  // namespace folio::main_window
