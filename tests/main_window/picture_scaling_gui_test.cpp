/*
 * Loads fixture pictures through resize_picture() and resize_picture_ctk() and checks the result
 * inside Tk itself, by asking the interpreter for sizes, pixels and image names. The first
 * function yields a Photo that owns a Tk image, the second a scalable image which a themed button
 * draws. The tests also cover ownership: a failed load leaves no image behind, and a Tk image goes
 * away with the Photo that owns it.
 */
#include "main_window/picture_scaling.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/tk_fixture.h"
#include "tk/host.h"
#include "tk/themed.h"

namespace fs = std::filesystem;
using folio::tk::call;

namespace {

const fs::path kFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

class PictureScaling : public folio::testing::TkTest {};

// Tk's "get" returns the red, green and blue values of one pixel as a list, each from 0 to 255.
std::vector<int> photo_rgb(const std::string& photo, int x, int y) {
  std::vector<int> rgb;
  for (const auto& v : call({photo, "get", x, y}).to_list()) rgb.push_back(v.to_int());
  return rgb;
}

bool photo_transparent(const std::string& photo, int x, int y) {
  return call({photo, "transparency", "get", x, y}).to_bool();
}

TEST_F(PictureScaling, ResizePictureGivesAPhotoOfExactlyTheAskedSize) {
  const folio::tk::Photo photo = folio::main_window::resize_picture(kFixtures / "wide.png", 230, 230);
  EXPECT_EQ(photo.width(), 230);
  EXPECT_EQ(photo.height(), 230);
  EXPECT_EQ(call({"image", "width", photo.name()}).to_int(), 230);
  EXPECT_EQ(call({"image", "height", photo.name()}).to_int(), 230);
  // The horizontal ramp of the picture still runs from left to right.
  EXPECT_LT(photo_rgb(photo.name(), 5, 115)[0], photo_rgb(photo.name(), 224, 115)[0]);
}

TEST_F(PictureScaling, TransparentColoursOfPalettePicturesStayTransparent) {
  // Column 0 of the fixture is the palette's transparent entry.
  const folio::tk::Photo photo = folio::main_window::resize_picture(kFixtures / "palette_trns.png", 4, 4);
  EXPECT_TRUE(photo_transparent(photo.name(), 0, 2));
  EXPECT_FALSE(photo_transparent(photo.name(), 3, 0));
  EXPECT_EQ(photo_rgb(photo.name(), 3, 0), (std::vector<int>{255, 0, 0}));
}

TEST_F(PictureScaling, MissingAndDamagedFilesRaiseAndLeaveNoPhoto) {
  // Counting the image names before and after shows whether a failed load left a Tk image behind.
  const std::size_t before = call({"image", "names"}).to_list().size();
  EXPECT_THROW(folio::main_window::resize_picture(kFixtures / "no_such_picture.png", 10, 10),
               folio::image::ImageError);
  EXPECT_THROW(folio::main_window::resize_picture(kFixtures / "damaged.png", 10, 10), folio::image::ImageError);
  EXPECT_THROW(folio::main_window::resize_picture_ctk(kFixtures / "no_such_picture.png", 10, 10),
               folio::image::ImageError);
  EXPECT_EQ(call({"image", "names"}).to_list().size(), before);
}

TEST_F(PictureScaling, APhotoIsDeletedWithItsOwner) {
  std::string name;
  {
    folio::tk::Photo photo = folio::main_window::resize_picture(kFixtures / "rgba.png", 8, 8);
    name = photo.name();
    folio::tk::Photo moved = std::move(photo);
    // Moving hands over the same Tk image under the same name. The emptied source must not delete
    // it, and the image goes when the block ends and the new owner is destroyed.
    EXPECT_EQ(moved.name(), name);
    EXPECT_EQ(call({"image", "width", name}).to_int(), 8);
  }
  EXPECT_THROW(call({"image", "width", name}), folio::tk::TclError);
}

TEST_F(PictureScaling, ScalableImageShowsAtItsSizeOnAThemedButton) {
  // The process id in the name keeps test processes that run at the same time from sharing the
  // file.
  const fs::path big = fs::temp_directory_path() / ("folio_big_" + std::to_string(::getpid()) + ".png");
  {
    // A 512 x 512 picture made from the fixture.
    const auto picture = folio::image::resize(folio::image::open_picture(kFixtures / "rgba.png"), 512, 512);
    // The large photo lives only in this block; it is needed just to have Tk write the PNG file.
    const folio::tk::Photo photo(picture);
    call({photo.name(), "write", big.string(), "-format", "png"});
  }
  auto icon = folio::main_window::resize_picture_ctk(big, 32, 32);
  // Removed before the button draws, so the icon has to work from what it has already read.
  fs::remove(big);
  // Only the picture at the size shown is kept.
  EXPECT_EQ(icon->picture().width(), 32);
  folio::tk::ThemedButton button(".", {.text = "", .image = icon});
  button.pack();
  // Lets Tk carry out the pending layout and drawing before the button's picture item is examined.
  call({"update"});
  // The themed button's path accepts canvas commands, and the item tagged "picture" names the Tk
  // image actually shown.
  const std::string shown = call({button.path(), "itemcget", "picture", "-image"}).str();
  EXPECT_EQ(call({"image", "width", shown}).to_int(), 32);
  EXPECT_EQ(call({"image", "height", shown}).to_int(), 32);
}

}  // namespace
