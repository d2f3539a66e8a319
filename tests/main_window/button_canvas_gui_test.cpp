#include "main_window/button_canvas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main_window/button_canvas_seam.h"
#include "support/config_files.h"
#include "support/main_window_run.h"
#include "support/program_run.h"
#include "support/picture_files.h"
#include "support/tk_fixture.h"
#include "support/widgets.h"
#include "tk/host.h"
#include "tk/themed.h"
#include "tk/window.h"

namespace folio::main_window {
namespace {

namespace fs = std::filesystem;
using tk::call;

const fs::path kFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

// A canvas filling an 800 x 600 main window, with six themed buttons gridded
// in one row as the main window has them.
class ButtonCanvasTest : public folio::testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    call({"wm", "geometry", ".", "800x600"});
    call({"grid", "rowconfigure", ".", 0, "-weight", 1});
    call({"grid", "columnconfigure", ".", 0, "-weight", 1});
    canvas_ = std::make_unique<ButtonCanvas>(".", themes_, [this](const std::string& colour) { tool_bar_ = colour; });
    canvas_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
    for (int i = 0; i < 6; ++i) {
      buttons_.emplace_back(canvas_->path(), tk::ButtonOptions{.fg_color = "#fff8db", .text = "b"});
      buttons_.back().grid({"-row", 0, "-column", i, "-padx", 30, "-pady", 10});
    }
    call({"update"});
  }
  void TearDown() override {
    main_window::wallpaper_seam::release();
    canvas_.reset();
    TkTest::TearDown();
  }

  void resize_window(int width, int height) {
    call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height)});
    settle();
  }
  // Serves events until no wallpaper is being opened any more.
  static void settle() { folio::testing::MainWindowRun::settle(); }
  // The forced repaint, and the one that follows once its wallpaper is open.
  void repaint() {
    canvas_->resize_function_manager(true);
    settle();
  }

  std::vector<std::string> items() {
    std::vector<std::string> out;
    for (const auto& item : call({canvas_->path(), "find", "all"}).to_list()) out.push_back(item.str());
    return out;
  }

  int rows_used() { return canvas_->get_current_grid_row_count(); }

  // The window at a new size, its events served, without waiting for a
  // wallpaper being opened.
  void resize_window_now(int width, int height) {
    call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height)});
    call({"update"});
  }
  bool photo_holds(const image::Picture& picture) {
    return canvas_->image &&
           folio::testing::photo_rgba(canvas_->image->name()) ==
               std::vector<std::uint8_t>(picture.rgba().begin(), picture.rgba().end());
  }

  Themes themes_;
  std::string tool_bar_;
  std::unique_ptr<ButtonCanvas> canvas_;
  std::vector<tk::ThemedButton> buttons_;
};

TEST_F(ButtonCanvasTest, TheFirstSizeChangeRepaintsAndTheRowsReflowToTheWidth) {
  EXPECT_GE(ButtonCanvasSeam::repaint_count(*canvas_), 1);
  EXPECT_EQ(canvas_->width, 800);
  EXPECT_EQ(canvas_->height, 600);
  EXPECT_EQ(tool_bar_, "#ffe05e");
  // 800 pixels hold three of the 150 + 60 pixel buttons per row; passes run
  // on each size change until the rows settle.
  EXPECT_GT(rows_used(), 1);
  EXPECT_EQ(call({"winfo", "y", buttons_[3].path()}).to_int() > call({"winfo", "y", buttons_[0].path()}).to_int(),
            true);
}

TEST_F(ButtonCanvasTest, AnEventOfTheSameSizeChangesNothingAndAForcedRepaintRunsAll) {
  const int before = ButtonCanvasSeam::repaint_count(*canvas_);
  call({"event", "generate", canvas_->path(), "<Configure>"});
  call({"update"});
  EXPECT_EQ(ButtonCanvasSeam::repaint_count(*canvas_), before);

  themes_.tool_bar_color = "#112233";
  themes_.main_options_background_color = "#445566";
  canvas_->resize_function_manager(true);
  EXPECT_EQ(ButtonCanvasSeam::repaint_count(*canvas_), before + 1);
  EXPECT_EQ(tool_bar_, "#112233");
  for (const auto& button : buttons_) {
    EXPECT_EQ(button.fg_color(), "#445566");
    EXPECT_EQ(button.bg_color(), "#445566");
  }
}

TEST_F(ButtonCanvasTest, ABurstOfSizeChangesIsPaintedOnceAtTheLastSize) {
  const int before = ButtonCanvasSeam::repaint_count(*canvas_);
  for (int width : {900, 1000, 1100, 1200}) call({"wm", "geometry", ".", std::to_string(width) + "x600"});
  call({"update"});
  EXPECT_EQ(ButtonCanvasSeam::repaint_count(*canvas_), before + 1);
  EXPECT_EQ(canvas_->width, 1200);
}

TEST_F(ButtonCanvasTest, ColoursFollowTheCustomisedThemeValues) {
  themes_.main_label_background_color = "#102030";
  canvas_->resize_function_manager(true);
  EXPECT_EQ(canvas_->bg(), "#102030");
  EXPECT_EQ(buttons_[0].fg_color(), "#102030");

  // Back to the default text: the buttons follow, and the canvas shows the
  // default again.
  themes_.main_label_background_color = "#fff8db";
  canvas_->resize_function_manager(true);
  EXPECT_EQ(canvas_->bg(), "#fff8db");
  EXPECT_EQ(buttons_[5].fg_color(), "#fff8db");
  EXPECT_EQ(buttons_[5].bg_color(), "#fff8db");

  // The default in capitals is a colour of its own.
  themes_.main_label_background_color = "#FFF8DB";
  canvas_->resize_function_manager(true);
  EXPECT_EQ(canvas_->bg(), "#FFF8DB");
}

TEST_F(ButtonCanvasTest, ColoursThatCannotBeShownGiveWayToTheDefaultsWithoutATrace) {
  themes_.main_label_background_color = "#102030";
  canvas_->resize_function_manager(true);
  for (const std::string bad : {"", "nocolour", "#12345"}) {
    SCOPED_TRACE(bad);
    themes_.main_label_background_color = bad;
    themes_.main_options_background_color = bad;
    themes_.tool_bar_color = bad;
    ::testing::internal::CaptureStderr();
    canvas_->resize_function_manager(true);
    resize_window(700 + static_cast<int>(bad.size()), 500);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(canvas_->bg(), "#fff8db");
    EXPECT_EQ(buttons_[0].fg_color(), "#fff8db");
    EXPECT_EQ(buttons_[0].bg_color(), "#fff8db");
    EXPECT_EQ(tool_bar_, "#ffe05e");
  }
  // Colour names are colours.
  themes_.main_label_background_color = "navy";
  canvas_->resize_function_manager(true);
  EXPECT_EQ(canvas_->bg(), "navy");
}

TEST_F(ButtonCanvasTest, AWallpaperIsOneCanvasSizedImageItemRedrawnAtEachNewSize) {
  themes_.fmr_wallpaper_path = (kFixtures / "wide.png").string();
  repaint();
  ASSERT_EQ(items().size(), 1u);
  ASSERT_TRUE(canvas_->image);
  EXPECT_EQ(canvas_->image->width(), 800);
  EXPECT_EQ(canvas_->image->height(), 600);
  EXPECT_EQ(call({canvas_->path(), "itemcget", items()[0], "-image"}).str(), canvas_->image->name());
  EXPECT_EQ(call({canvas_->path(), "coords", items()[0]}).str(), "0.0 0.0");
  const image::Picture opened = image::open_picture(kFixtures / "wide.png");
  const image::Picture first = image::resize(opened, 800, 600);
  EXPECT_TRUE(folio::testing::photo_rgba(canvas_->image->name()) ==
              std::vector<std::uint8_t>(first.rgba().begin(), first.rgba().end()));

  resize_window(1000, 700);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(canvas_->image->width(), 1000);
  EXPECT_EQ(canvas_->image->height(), 700);
  EXPECT_EQ(call({canvas_->path(), "itemcget", items()[0], "-image"}).str(), canvas_->image->name());
  // The photo, given the new picture in place, holds it pixel for pixel.
  const image::Picture expected = image::resize(opened, 1000, 700);
  EXPECT_TRUE(folio::testing::photo_rgba(canvas_->image->name()) ==
              std::vector<std::uint8_t>(expected.rgba().begin(), expected.rgba().end()));
}

TEST_F(ButtonCanvasTest, AWallpaperWithTransparencyIsDrawnPixelForPixelAtEachSize) {
  themes_.fmr_wallpaper_path = (kFixtures / "rgba.png").string();
  const image::Picture opened = image::open_picture(kFixtures / "rgba.png");
  ASSERT_FALSE(opened.opaque());
  repaint();
  for (auto [w, h] : {std::pair{800, 600}, std::pair{900, 500}}) {
    if (w != 800) resize_window(w, h);
    ASSERT_TRUE(canvas_->image);
    const image::Picture expected = image::resize(opened, w, h);
    EXPECT_TRUE(folio::testing::photo_rgba(canvas_->image->name()) ==
                std::vector<std::uint8_t>(expected.rgba().begin(), expected.rgba().end()))
        << w << "x" << h;
  }
}

TEST_F(ButtonCanvasTest, AWallpaperDeletedLaterLeavesTheBackgroundColour) {
  folio::testing::TempDir dir;
  const fs::path wallpaper = dir.path() / "w.png";
  fs::copy_file(kFixtures / "wide.png", wallpaper);
  themes_.fmr_wallpaper_path = wallpaper.string();
  repaint();
  ASSERT_EQ(items().size(), 1u);
  // The background colour shows while a wallpaper is opened; once one is
  // drawn, a repaint leaves the background alone.
  themes_.main_label_background_color = "#204060";
  canvas_->resize_function_manager(true);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_NE(canvas_->bg(), "#204060");

  fs::remove(wallpaper);
  resize_window(900, 600);
  EXPECT_TRUE(items().empty());
  EXPECT_FALSE(canvas_->image);
  EXPECT_EQ(canvas_->bg(), "#204060");
}

TEST_F(ButtonCanvasTest, AWallpaperThatCannotBeReadFallsBackAndTheRestStillApplies) {
  folio::testing::TempDir dir;
  for (const fs::path& unreadable : {kFixtures / "damaged.png", dir.path()}) {
    themes_.fmr_wallpaper_path = (kFixtures / "wide.png").string();
    repaint();
    ASSERT_EQ(items().size(), 1u);

    themes_.fmr_wallpaper_path = unreadable.string();
    themes_.main_label_background_color = "#306090";
    themes_.main_options_background_color = "#903060";
    themes_.tool_bar_color = "#609030";
    EXPECT_NO_THROW(repaint());
    EXPECT_THROW(canvas_->apply_custom_wallpaper(), image::ImageError);
    EXPECT_NO_THROW(canvas_->resize_function_manager(true));
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(canvas_->bg(), "#306090");
    EXPECT_EQ(buttons_[0].fg_color(), "#903060");
    EXPECT_EQ(tool_bar_, "#609030");

    // Later size changes repaint as well, and the re-layout follows them.
    resize_window(800, 600);
    EXPECT_EQ(canvas_->width, 800);
    EXPECT_GT(rows_used(), 1);
    const int rows = rows_used();
    resize_window(1400, 600);  // a wider canvas lifts a button into the row above
    EXPECT_EQ(canvas_->width, 1400);
    EXPECT_EQ(rows_used(), rows);
    EXPECT_EQ(call({"winfo", "y", buttons_[3].path()}).to_int(), call({"winfo", "y", buttons_[0].path()}).to_int());
    themes_ = Themes();
  }
}

TEST_F(ButtonCanvasTest, NoWallpaperPathOrNothingAtItGivesFalse) {
  EXPECT_FALSE(canvas_->apply_custom_wallpaper());
  themes_.fmr_wallpaper_path = "";
  EXPECT_FALSE(canvas_->apply_custom_wallpaper());
  themes_.fmr_wallpaper_path = (kFixtures / "no_such_file.png").string();
  EXPECT_FALSE(canvas_->apply_custom_wallpaper());
  EXPECT_TRUE(items().empty());
}

// The wallpaper is opened off the UI thread: meanwhile the canvas shows its
// background colour and the toolkit goes on serving events; once it is open
// it is drawn. At a new size the picture is made from the whole one kept,
// off the UI thread too, without opening the file again (openings are held
// meanwhile); another file at the path is opened anew. The UI thread only
// ever puts a picture of the canvas's size, as it comes.
TEST_F(ButtonCanvasTest, AWallpaperIsOpenedOffTheUiThreadOnceAndAgainOnlyWhenItsFileChanges) {
  folio::testing::TempDir dir;
  const fs::path wallpaper = dir.path() / "w.png";
  fs::copy_file(kFixtures / "wide.png", wallpaper);
  themes_.fmr_wallpaper_path = wallpaper.string();
  main_window::wallpaper_seam::hold();
  canvas_->resize_function_manager(true);
  EXPECT_TRUE(canvas_->wallpaper_opening());
  EXPECT_TRUE(items().empty());
  bool served = false;
  tk::after(0, [&served] { served = true; });
  call({"update"});
  EXPECT_TRUE(served);
  EXPECT_TRUE(canvas_->wallpaper_opening());

  main_window::wallpaper_seam::release();
  settle();
  EXPECT_FALSE(canvas_->wallpaper_opening());
  ASSERT_EQ(items().size(), 1u);
  EXPECT_TRUE(photo_holds(image::resize(image::open_picture(wallpaper), 800, 600)));
  EXPECT_EQ(ButtonCanvasSeam::drawn_size(*canvas_), std::pair(800, 600));

  main_window::wallpaper_seam::hold();
  resize_window_now(900, 650);
  ASSERT_TRUE(folio::testing::wait_until([&] { return !canvas_->wallpaper_opening(); }));
  settle();
  EXPECT_TRUE(photo_holds(image::resize(image::open_picture(wallpaper), 900, 650)));
  EXPECT_EQ(ButtonCanvasSeam::drawn_size(*canvas_), std::pair(900, 650));

  fs::remove(wallpaper);
  fs::copy_file(kFixtures / "rgba.png", wallpaper);
  resize_window_now(800, 600);
  EXPECT_TRUE(canvas_->wallpaper_opening());
  main_window::wallpaper_seam::release();
  settle();
  EXPECT_TRUE(photo_holds(image::resize(image::open_picture(wallpaper), 800, 600)));
  EXPECT_EQ(ButtonCanvasSeam::drawn_size(*canvas_), std::pair(800, 600));
}

// A picture too large to be kept whole is opened at the canvas's size; at a
// new size the picture of the old one stays shown as it is (nothing is
// resized on the UI thread) until the file is opened again at the new size.
TEST_F(ButtonCanvasTest, ALargeWallpaperIsOpenedAtEachSizeItIsShownAt) {
  folio::testing::TempDir dir;
  const fs::path wallpaper = dir.path() / "large.png";
  folio::testing::write_png(wallpaper, 4096, 2112, 3, folio::testing::drawn_pixels(4096, 2112, 3));
  themes_.fmr_wallpaper_path = wallpaper.string();
  repaint();
  const image::Picture first = image::open_resized(wallpaper, 800, 600);
  EXPECT_TRUE(photo_holds(first));

  main_window::wallpaper_seam::hold();
  resize_window_now(1000, 700);
  EXPECT_TRUE(canvas_->wallpaper_opening());
  EXPECT_TRUE(photo_holds(first));
  EXPECT_EQ(ButtonCanvasSeam::drawn_size(*canvas_), std::pair(800, 600));
  main_window::wallpaper_seam::release();
  settle();
  EXPECT_TRUE(photo_holds(image::open_resized(wallpaper, 1000, 700)));
  EXPECT_EQ(ButtonCanvasSeam::drawn_size(*canvas_), std::pair(1000, 700));
}

// What an opening or a resize hands to the UI thread is the picture at the
// size asked, made on a thread of its own, and, for a picture small enough,
// the whole one beside it; a resize of a kept picture reads no file.
TEST_F(ButtonCanvasTest, AWallpaperReachesTheUiThreadAtTheSizeItIsShownAt) {
  folio::testing::TempDir dir;
  const fs::path large = dir.path() / "large.png";
  folio::testing::write_png(large, 4096, 2112, 3, folio::testing::drawn_pixels(4096, 2112, 3));
  for (const fs::path& path : {kFixtures / "wide.png", large}) {
    SCOPED_TRACE(path.filename().string());
    std::optional<OpenedWallpaper> got;
    bool on_ui_thread = false;
    const auto take = [&](OpenedWallpaper opened, std::exception_ptr error) {
      EXPECT_FALSE(error);
      on_ui_thread = tk::on_ui_thread();
      got = std::move(opened);
    };
    open_wallpaper_off_ui_thread(path, 900, 650, ".", take);
    ASSERT_TRUE(folio::testing::wait_until([&] { return got.has_value(); }));
    EXPECT_TRUE(on_ui_thread);
    const image::Picture whole = image::open_picture(path);
    ASSERT_EQ(got->picture.width(), 900);
    ASSERT_EQ(got->picture.height(), 650);
    EXPECT_TRUE(std::ranges::equal(got->picture.rgba(), image::resize(whole, 900, 650).rgba()));
    if (path == large) {
      EXPECT_TRUE(got->whole.empty());
      continue;
    }
    ASSERT_EQ(got->whole.width(), 400);

    main_window::wallpaper_seam::hold();
    const OpenedWallpaper kept = std::move(*got);
    got.reset();
    resize_wallpaper_off_ui_thread(kept, 300, 200, ".", take);
    ASSERT_TRUE(folio::testing::wait_until([&] { return got.has_value(); }));
    main_window::wallpaper_seam::release();
    EXPECT_TRUE(on_ui_thread);
    ASSERT_EQ(got->picture.width(), 300);
    ASSERT_EQ(got->picture.height(), 200);
    EXPECT_TRUE(std::ranges::equal(got->picture.rgba(), image::resize(whole, 300, 200).rgba()));
    EXPECT_EQ(got->stamp, kept.stamp);
  }
}

// Wallpapers asked for at the same time (the start's and the settings')
// are read one after the other, so that no two decoders hold their memory
// at once, and each reaches the UI thread.
TEST_F(ButtonCanvasTest, WallpapersAskedForTogetherAreReadOneAtATime) {
  folio::testing::TempDir dir;
  std::vector<fs::path> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir.path() / ("w" + std::to_string(i) + ".png"));
    folio::testing::write_png(files.back(), 2048, 1536, 3, folio::testing::drawn_pixels(2048, 1536, 3));
  }
  int arrived = 0;
  main_window::wallpaper_seam::hold();
  for (const fs::path& path : files) {
    open_wallpaper_off_ui_thread(path, 900, 650, ".", [&](OpenedWallpaper opened, std::exception_ptr error) {
      EXPECT_FALSE(error);
      EXPECT_EQ(opened.picture.width(), 900);
      ++arrived;
    });
  }
  main_window::wallpaper_seam::release();
  ASSERT_TRUE(folio::testing::wait_until([&] { return arrived == 4; }));
  EXPECT_EQ(main_window::wallpaper_seam::most_opened_at_once(), 1);
}

// A file that failed is not opened again at every repaint: each one logs
// the failure and shows the background colour, until another file stands at
// the path.
TEST_F(ButtonCanvasTest, AWallpaperThatFailedIsNotOpenedAgainUntilItsFileChanges) {
  folio::testing::TempDir dir;
  const fs::path wallpaper = dir.path() / "w.png";
  folio::testing::write_bytes(wallpaper, "these are words, not a picture\n");
  themes_.fmr_wallpaper_path = wallpaper.string();
  themes_.main_label_background_color = "#306090";
  ::testing::internal::CaptureStdout();
  repaint();
  main_window::wallpaper_seam::hold();
  resize_window_now(900, 600);
  EXPECT_FALSE(canvas_->wallpaper_opening());
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[err]無法載入桌布，改用背景顏色: cannot open picture \"" + wallpaper.string() + "\""),
            std::string::npos)
      << log;
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(canvas_->bg(), "#306090");

  fs::remove(wallpaper);
  fs::copy_file(kFixtures / "wide.png", wallpaper);
  resize_window_now(800, 600);
  EXPECT_TRUE(canvas_->wallpaper_opening());
  main_window::wallpaper_seam::release();
  settle();
  EXPECT_EQ(items().size(), 1u);
}

// A picture opened for a path that is no longer the wallpaper (another was
// chosen and drawn meanwhile) does not take the new one's place.
TEST_F(ButtonCanvasTest, AWallpaperOpenedForAPathNoLongerSetIsDropped) {
  folio::testing::TempDir dir;
  const fs::path first = dir.path() / "first.png";
  const fs::path second = dir.path() / "second.png";
  fs::copy_file(kFixtures / "wide.png", first);
  fs::copy_file(kFixtures / "rgba.png", second);
  themes_.fmr_wallpaper_path = first.string();
  main_window::wallpaper_seam::hold();
  canvas_->resize_function_manager(true);
  EXPECT_TRUE(canvas_->wallpaper_opening());

  image::ShownPicture shown = image::open_to_show(second, 800, 600);
  canvas_->take_wallpaper({second, text::stamp_of(second), shown.picture, shown.whole});
  themes_.fmr_wallpaper_path = second.string();
  EXPECT_TRUE(canvas_->apply_custom_wallpaper());
  const image::Picture expected = image::resize(image::open_picture(second), 800, 600);
  EXPECT_TRUE(photo_holds(expected));
  // The first file's picture comes; nothing is opened again and the second
  // stays drawn.
  main_window::wallpaper_seam::release();
  while (main_window::wallpapers_opening() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  main_window::wallpaper_seam::hold();
  call({"update"});
  EXPECT_FALSE(canvas_->wallpaper_opening());
  EXPECT_TRUE(photo_holds(expected));
}

}  // namespace
}  // namespace folio::main_window
