// The about window opened from the tool bar of a running application object:
// its size, rolling credits, picture and the links window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/header.h"
#include "settings/about_window.h"
#include "settings/core/about_text.h"
#include "support/desktop.h"
#include "support/main_window_run.h"
#include "support/tk_fixture.h"
#include "support/widgets.h"
#include "tk/themed.h"

namespace folio {
namespace {

namespace fs = std::filesystem;
using folio::testing::MainWindowRun;
using tk::call;

// The pictures come from the source tree through a macro the build must define, so the tests find
// them from whatever folder they are run in.
const fs::path kAssets = fs::path(FOLIOWARE_SOURCE_DIR) / "assets";

// Only the last test uses build(). The first needs the main program to open the window by its
// button, and the second needs no more than a bare frame for the credits.
class AboutWindowTest : public folio::testing::TkTest {
 protected:
  // Opens the window on the root "." without the main program and returns its widget path, from
  // which a test finds the buttons inside. The version is a fixed text here.
  std::string build() {
    return settings::build_about_window({.owner = ".",
                                         .icon = (kAssets / "about_no_circle.ico").string(),
                                         .picture = (kAssets / "folioware.png").string(),
                                         .links_icon = (kAssets / "folioware.ico").string(),
                                         .version = "3.2.0"});
  }
  // Tk lists canvas items from the lowest to the topmost, which is the order of creation as long
  // as none is raised or lowered, so an index stands for a line. Tk knows -text only for text
  // items, so the canvas must hold nothing else.
  static std::vector<std::string> item_texts(const std::string& canvas) {
    std::vector<std::string> out;
    for (const auto& item : call({canvas, "find", "all"}).to_list()) out.push_back(call({canvas, "itemcget", item, "-text"}).str());
    return out;
  }
};

TEST_F(AboutWindowTest, TheToolBarButtonOpensItWithItsTitleSizeAndParts) {
  MainWindowRun program({"--no-background"});
  // A failed ASSERT inside the lambda leaves only the lambda, not the test.
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    // The running program has toplevels of its own, so the new window is known by the count going
    // up by one and by its place at the end of the list.
    const auto before = folio::testing::toplevels();
    tk::ThemedButton::at(MainWindowRun::children(MainWindowRun::tool_bar()).at(0))->invoke();
    const auto after = folio::testing::toplevels();
    ASSERT_EQ(after.size(), before.size() + 1);
    const std::string window = after.back();
    // Tk reports a size of 1 until a window has been laid out, so the sizes below are read only
    // after this.
    MainWindowRun::settle();
    EXPECT_EQ(call({"wm", "title", window}).str(), "關於");
    EXPECT_EQ(call({"winfo", "parent", window}).str(), ".");
    EXPECT_EQ(call({"wm", "resizable", window}).str(), "0 0");
    EXPECT_EQ(call({"winfo", "width", window}).to_int(), 480);
    EXPECT_EQ(call({"winfo", "height", window}).to_int(), 340);

    // The credits roll in a 230-pixel frame on the left, the version among them.
    const auto canvases = folio::testing::widgets_of_class(window, "Canvas");
    // The search by class Canvas also yields themed buttons. The credits canvas is the one for
    // which at() finds no button.
    std::string rolling;
    for (const auto& c : canvases) {
      if (!tk::ThemedButton::at(c)) rolling = c;
    }
    ASSERT_FALSE(rolling.empty());
    const std::string frame = call({"winfo", "parent", rolling}).str();
    EXPECT_EQ(call({"winfo", "width", frame}).to_int(), 230);
    // This is the height the canvas asks for, not the one it gets: 500 is more than the 340 of the
    // window.
    EXPECT_EQ(call({rolling, "cget", "-height"}).to_int(), 500);
    const auto texts = item_texts(rolling);
    // The 16 credit lines are on the canvas twice, 2 x 16 = 32, so the second copy follows the
    // first while the text rolls.
    ASSERT_EQ(texts.size(), 32u);
    EXPECT_EQ(texts[2], "        版本v" + std::string(config::version));

    // The picture on the right, 230 pixels square.
    const auto labels = folio::testing::widgets_of_class(window, "Label");
    ASSERT_EQ(labels.size(), 1u);
    const std::string image = call({labels[0], "cget", "-image"}).str();
    EXPECT_EQ(call({"image", "width", image}).to_int(), 230);
    EXPECT_EQ(call({"image", "height", image}).to_int(), 230);
    const auto pack = call({"pack", "info", labels[0]}).to_list();
    // Tk answers pack info with a flat list of options and values in turn, hence the step of two
    // and the look at i + 1.
    for (std::size_t i = 0; i + 1 < pack.size(); i += 2) {
      if (pack[i].str() == "-side") {
        EXPECT_EQ(pack[i + 1].str(), "right");
      }
    }

    // The button lies at the lower right, inside the window.
    const std::string more = folio::testing::widget_with_text(window, "更多連結");
    // winfo x and y count from the parent's corner, so adding the width and the height gives the
    // right and bottom edges, to be held against 480 and 340. The 240 below is half the window's
    // width.
    const int right = call({"winfo", "x", more}).to_int() + call({"winfo", "width", more}).to_int();
    const int bottom = call({"winfo", "y", more}).to_int() + call({"winfo", "height", more}).to_int();
    EXPECT_GT(call({"winfo", "x", more}).to_int(), 240);
    EXPECT_GT(call({"winfo", "y", more}).to_int(), 240);
    EXPECT_LE(right, 480);
    EXPECT_LE(bottom, 340);
    EXPECT_EQ(tk::ThemedButton::at(more)->corner_radius(), 10);
  }));
}

TEST_F(AboutWindowTest, SixteenLinesRollAndStartOverAfterHalfTheirHeight) {
  const std::string frame = tk::new_path(".", "credits");
  // The frame must exist before about_credits puts its canvas into it.
  call({"frame", frame});
  const auto credits = settings::about_credits(frame, "3.2.0");
  const DynamicRollingText& text = *credits;
  // lines() holds the 16 lines once, although the canvas shows them twice.
  EXPECT_EQ(text.lines(), settings::about_text_lines("3.2.0"));
  EXPECT_EQ(text.lines().size(), 16u);
  EXPECT_EQ(text.font().family, "Bahnschrift");
  EXPECT_EQ(text.font().size, 10);
  EXPECT_EQ(text.font().styles, std::vector<std::string>{"bold"});
  EXPECT_EQ(text.speed(), 1);
  EXPECT_EQ(text.delay(), 30);
  // Each line takes 18 pixels: the text starts over after 288.
  EXPECT_EQ(text.total_height() / 2, 288);
  const std::string canvas = text.path();
  // coords gives x and y, so at(1) is the height of the first line. It is kept as the mark for the
  // way moved and for the return.
  const double first_y = call({canvas, "coords", text.text_items().at(0)}).to_list().at(1).to_double();
  // At speed 1 each call moves the text up one pixel, so 287 calls stop one short of the wrap at
  // 288. Canvas y grows downwards, which makes first_y - moved positive.
  for (int step = 0; step < 287; ++step) credits->scroll();
  const double moved = call({canvas, "coords", text.text_items().at(0)}).to_list().at(1).to_double();
  EXPECT_EQ(first_y - moved, 287);
  credits->scroll();  // the 288th step reaches the wrap
  // Events are handled while waiting, so the jump back to the start need not happen within
  // scroll() itself.
  tk::run_until([&] { return call({canvas, "coords", text.text_items().at(0)}).to_list().at(1).to_double() == first_y; });
}

TEST_F(AboutWindowTest, EachPressGivesALinksWindowAndTheyCloseWithTheAboutWindow) {
  // Set up before any button is pressed, since the pages opened further down are read back from
  // its records.
  folio::testing::HermeticDesktop desktop;
  const std::string about = build();
  const std::string more_links = folio::testing::widget_with_text(about, "更多連結");
  folio::testing::invoke(more_links);
  folio::testing::invoke(more_links);
  std::vector<std::string> links;
  // The links windows are told from other toplevels by their parent. Two presses must give two of
  // them, so a window already open is not used again.
  for (const auto& top : folio::testing::toplevels()) {
    if (call({"winfo", "parent", top}).str() == about) links.push_back(top);
  }
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(call({"wm", "title", links[0]}).str(), "更多連結");
  EXPECT_EQ(call({"wm", "resizable", links[0]}).str(), "0 0");
  // Title and resizable are known at once, but the size is right only after the pending layout
  // work.
  tk::process_pending();
  EXPECT_EQ(call({"winfo", "width", links[0]}).to_int(), 300);
  EXPECT_EQ(call({"winfo", "height", links[0]}).to_int(), 200);

  const auto site = tk::ThemedButton::at(folio::testing::widget_with_text(links[0], "官方網站"));
  const auto licence = tk::ThemedButton::at(folio::testing::widget_with_text(links[0], "許可協議"));
  // The pointers are checked before the lines below go through them.
  ASSERT_TRUE(site && licence);
  EXPECT_EQ(site->fg_color(), "#ffd026");
  EXPECT_EQ(site->hover_color(), "#fff53b");
  EXPECT_EQ(licence->fg_color(), "#3badff");
  EXPECT_EQ(licence->hover_color(), "#5ce9ff");
  EXPECT_EQ(site->text_color(), "#333");
  EXPECT_EQ(site->font(), (tk::Font{"", 14, {"bold"}}));
  EXPECT_EQ(site->corner_radius(), 10);

  site->invoke();
  licence->invoke();
  std::vector<std::string> opened;
  // The two pages may be recorded in either order, so the records are joined into one list and
  // sorted. The expected list must stand in sorted order too.
  for (const auto& record : desktop.wait_for_records(2)) opened.insert(opened.end(), record.begin(), record.end());
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{settings::kDownloadPage, settings::kLicencePage}));

  // Tk destroys a window's children along with it, and winfo exists answers 0 for a path that is
  // gone instead of raising an error.
  call({"destroy", about});
  for (const auto& link : links) EXPECT_FALSE(call({"winfo", "exists", link}).to_bool());
}

}  // namespace
}  // namespace folio
