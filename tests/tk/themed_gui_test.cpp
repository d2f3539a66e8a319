/*
 * Drives themed buttons, frames and canvases in a live Tk and judges them by what they produce:
 * pixels of the drawn face photo, text of canvas items, lists of children and counts of commands
 * run. Pointer input is made with Tk's event generate, which handles the event before it returns,
 * so results can be read straight after. Tests place their widgets and run update before they send
 * events or measure, since sizes are settled only then. Where a pixel is read with no update after
 * a configure, the redraw has to happen within that call.
 */
#include "tk/themed.h"

#include <gtest/gtest.h>

#include "support/tk_fixture.h"
#include "tk/host.h"

using folio::tk::call;
using folio::tk::ThemedButton;
using folio::tk::ThemedCanvas;
using folio::tk::ThemedFrame;

namespace {

class Themed : public folio::testing::TkTest {
 protected:
  // Tk's photo get answers red, green and blue as numbers from 0 to 255, so a face of #4dc0fa
  // reads back as {77, 192, 250}. A coordinate outside the photo is an error in Tk.
  static std::vector<int> rgb(const folio::tk::Photo& photo, int x, int y) {
    std::vector<int> out;
    for (const auto& v : call({photo.name(), "get", x, y}).to_list()) out.push_back(v.to_int());
    return out;
  }
  // The face's middle and its top-left corner pixel.
  static std::vector<int> face_of(const ThemedButton& b) { return rgb(b.face(), b.face().width() / 2, b.face().height() / 2); }
  // Pixel (0, 0) lies outside the curve of a rounded corner, so it shows the background colour and
  // not the fill. With a radius of 10 it is about 13 pixels from the curve's centre.
  static std::vector<int> corner_of(const ThemedButton& b) { return rgb(b.face(), 0, 0); }
  // The coordinates are relative to the widget at the path, and the event goes to that widget
  // whatever lies under the real pointer.
  static void click(const std::string& path, int x, int y) {
    call({"event", "generate", path, "<ButtonPress-1>", "-x", x, "-y", y});
    call({"event", "generate", path, "<ButtonRelease-1>", "-x", x, "-y", y});
  }
};

TEST_F(Themed, ButtonChangesFillCornerColourAndTextAfterCreation) {
  ThemedButton button(".", {.width = 150, .height = 45, .corner_radius = 10, .bg_color = "#ffffff",
                            .fg_color = "#4dc0fa", .text_color = "black", .text = "開啟"});
  button.pack();
  call({"update"});
  // The text is a canvas item of its own, tagged label, so it does not colour the middle pixel of
  // the face photo.
  EXPECT_EQ(face_of(button), (std::vector<int>{0x4d, 0xc0, 0xfa}));
  EXPECT_EQ(corner_of(button), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(call({button.path(), "itemcget", "label", "-text"}).str(), "開啟");
  EXPECT_EQ(button.width(), 150);
  EXPECT_EQ(button.height(), 45);

  // One option in each call: the checks below find all three changes, so a later call must not put
  // back what an earlier one set.
  button.configure({.fg_color = "#fff8db"});
  button.configure({.bg_color = "#102030"});
  button.configure({.text = "管理書籍"});
  call({"update"});
  EXPECT_EQ(face_of(button), (std::vector<int>{0xff, 0xf8, 0xdb}));
  EXPECT_EQ(corner_of(button), (std::vector<int>{0x10, 0x20, 0x30}));
  EXPECT_EQ(button.text(), "管理書籍");
  EXPECT_EQ(call({button.path(), "itemcget", "label", "-text"}).str(), "管理書籍");
  // A colour by name works as well as a code.
  button.configure({.fg_color = "black"});
  // Read with no update in between, so the new face must be ready without the event loop running.
  EXPECT_EQ(face_of(button), (std::vector<int>{0, 0, 0}));
}

TEST_F(Themed, HoverColourShowsOnEnterAndGoesOnLeave) {
  ThemedButton given(".", {.fg_color = "#ffd026", .hover_color = "#fff53b", .text = "官方網站"});
  ThemedButton derived(".", {.fg_color = "#fff8db", .text = "x"});
  given.pack();
  derived.pack();
  call({"update"});

  call({"event", "generate", given.path(), "<Enter>"});
  EXPECT_TRUE(given.hovered());
  EXPECT_EQ(face_of(given), (std::vector<int>{0xff, 0xf5, 0x3b}));
  call({"event", "generate", given.path(), "<Leave>"});
  EXPECT_FALSE(given.hovered());
  // Leaving brings back the fill, which the hover colour must therefore not overwrite.
  EXPECT_EQ(face_of(given), (std::vector<int>{0xff, 0xd0, 0x26}));

  // Without a hover colour the face turns a shade darker.
  call({"event", "generate", derived.path(), "<Enter>"});
  // Only the sums are compared, 255 + 248 + 219 = 722 for the resting colour, so the test does not
  // fix how much darker the shade is.
  const std::vector<int> shade = face_of(derived);
  EXPECT_LT(shade[0] + shade[1] + shade[2], 0xff + 0xf8 + 0xdb);
  call({"event", "generate", derived.path(), "<Leave>"});
  EXPECT_EQ(face_of(derived), (std::vector<int>{0xff, 0xf8, 0xdb}));
}

TEST_F(Themed, CommandRunsOnAClickReleasedOverTheButtonOnly) {
  // The command refers to this counter, so it is declared before the button and outlives it.
  int clicks = 0;
  ThemedButton button(".", {.text = "OpenBook", .command = [&] { ++clicks; }});
  button.pack();
  call({"update"});
  click(button.path(), 10, 10);
  EXPECT_EQ(clicks, 1);
  // Pressed, then released away from the button: no click.
  call({"event", "generate", button.path(), "<ButtonPress-1>", "-x", 10, "-y", 10});
  // Event generate delivers to the named path even at x = -20, so the button has to compare the
  // coordinates with its own size.
  call({"event", "generate", button.path(), "<ButtonRelease-1>", "-x", -20, "-y", 10});
  EXPECT_EQ(clicks, 1);
  // A release without a press on the button: no click.
  call({"event", "generate", button.path(), "<ButtonRelease-1>", "-x", 10, "-y", 10});
  // The release outside must have ended the earlier press; were it still remembered, this lone
  // release would count as a click.
  EXPECT_EQ(clicks, 1);
  button.invoke();
  EXPECT_EQ(clicks, 2);

  // The command can be replaced, and a command that throws ends only itself.
  button.configure({.command = [&] {
    // Counted before the throw, so 2 + 10 = 12 proves that the command ran. An exception that came
    // out through the generated event would fail the test at the click.
    clicks += 10;
    throw std::runtime_error("boom");
  }});
  click(button.path(), 10, 10);
  EXPECT_EQ(clicks, 12);
  // A user's own binding on the path leaves the button's behaviour alone.
  int user = 0;
  // Tk keeps one script for each binding tag and event, and a plain bind replaces it. Both
  // counters must move, 12 + 1 = 13 for the command and 1 for the user, so the button cannot rely
  // on that same slot.
  button.bind("<ButtonRelease-1>", [&] { ++user; });
  button.configure({.command = [&] { ++clicks; }});
  click(button.path(), 10, 10);
  EXPECT_EQ(clicks, 13);
  EXPECT_EQ(user, 1);
}

TEST_F(Themed, BadColoursAndFontsRaiseAndChangeNothing) {
  ThemedButton button(".", {.fg_color = "#123456", .text = "a"});
  // The background here is valid and the fill is not. As the background is still empty afterwards,
  // all values must be checked before one is stored.
  EXPECT_THROW(button.configure({.bg_color = "#fff", .fg_color = "no such colour"}), folio::tk::TclError);
  // Tk reads hex colours of 3, 6, 9 or 12 digits, so two digits here and five for the canvas below
  // are errors.
  EXPECT_THROW(button.configure({.hover_color = "#12"}), folio::tk::TclError);
  EXPECT_THROW(button.configure({.text = "b", .font = folio::tk::Font{"x", 10, {"wobbly"}}}), folio::tk::TclError);
  EXPECT_EQ(button.fg_color(), "#123456");
  // Empty stands for a background that was not given, in which case the corners take the parent's
  // colour.
  EXPECT_EQ(button.bg_color(), "");
  EXPECT_EQ(button.text(), "a");
  EXPECT_THROW(ThemedButton(".", {.fg_color = "#ggg"}), folio::tk::TclError);
  EXPECT_THROW(ThemedFrame(".", {.fg_color = "nope"}), folio::tk::TclError);
  ThemedFrame frame(".");
  EXPECT_THROW(frame.configure({.fg_color = ""}), folio::tk::TclError);
  ThemedCanvas canvas(".");
  EXPECT_THROW(canvas.configure({.bg = "#12345"}), folio::tk::TclError);
  // Nothing half made is left behind.
  EXPECT_EQ(folio::tk::Widget(".").children(), (std::vector<std::string>{button.path(), frame.path(), canvas.path()}));
}

TEST_F(Themed, ButtonGrowsToItsContentAndPutsThePictureAboveTheText) {
  // 4 x 4 pixels of four bytes make the 64. The colour plays no part here, only the size of 100 x
  // 100 that the picture is scaled to.
  const folio::image::Picture red(4, 4, std::vector<std::uint8_t>(64, 255));
  auto icon = std::make_shared<folio::tk::ScalableImage>(red, 100, 100);
  ThemedButton button(".", {.text = "快速搜索", .font = folio::tk::Font{"Cascadia Mono SemiBold", 15},
                            .image = icon, .compound = folio::tk::Compound::top});
  button.grid({"-row", 0, "-column", 0, "-padx", 30, "-pady", 10});
  call({"update"});
  // A lower bound, as the height of the text depends on the fonts installed: 100 for the picture
  // and at least 20 for the rest.
  EXPECT_GE(button.height(), 100 + 20);
  EXPECT_GE(button.width(), 150);
  // Tk's bbox gives left, top, right, bottom, so index 1 is an item's top and index 3 its bottom.
  const auto picture = call({button.path(), "bbox", "picture"}).to_list();
  const auto label = call({button.path(), "bbox", "label"}).to_list();
  ASSERT_EQ(picture.size(), 4u);
  ASSERT_EQ(label.size(), 4u);
  EXPECT_LE(picture[3].to_int(), label[1].to_int());  // the picture ends above the text
  EXPECT_GE(picture[1].to_int(), 0);
  EXPECT_LE(label[3].to_int(), button.height());
  // Stretched by its geometry manager, it draws its face at the new size.
  button.grid({"-sticky", "nsew", "-ipadx", 40});
  // The inner padding adds 40 pixels on each side and nsew fills the cell, but the grid works out
  // the new size only when events are handled.
  call({"update"});
  EXPECT_EQ(button.face().width(), button.width());
  EXPECT_EQ(button.face().height(), button.height());
}

TEST_F(Themed, CornersFollowTheParentsColourUnlessGiven) {
  ThemedFrame frame(".", {.fg_color = "#ffe05e"});
  frame.pack();
  ThemedButton follows(frame.path(), {.text = "關於"});
  ThemedButton fixed(frame.path(), {.bg_color = "#000000", .text = "設定"});
  follows.pack();
  fixed.pack();
  call({"update"});
  EXPECT_EQ(corner_of(follows), (std::vector<int>{0xff, 0xe0, 0x5e}));
  // No update follows before the pixels are read, so the new colour must reach the faces of the
  // children that follow it before configure returns.
  frame.configure({.fg_color = "#336699"});
  EXPECT_EQ(frame.fg_color(), "#336699");
  EXPECT_EQ(corner_of(follows), (std::vector<int>{0x33, 0x66, 0x99}));
  EXPECT_EQ(corner_of(fixed), (std::vector<int>{0, 0, 0}));

  ThemedCanvas canvas(".", {.bg = "#fff8db", .bd = 0, .highlightthickness = 0});
  canvas.pack();
  ThemedButton on_canvas(canvas.path(), {.text = "x"});
  // Placed by grid, unlike the buttons above, so following the parent's colour must not depend on
  // the geometry manager.
  on_canvas.grid();
  canvas.configure({.bg = "#00ff00"});
  EXPECT_EQ(canvas.bg(), "#00ff00");
  EXPECT_EQ(corner_of(on_canvas), (std::vector<int>{0, 255, 0}));
}

TEST_F(Themed, FrameClickFiresOnItsFreeAreaAndNotOnAChild) {
  ThemedFrame frame(".", {.width = 300, .height = 60, .fg_color = "#ffe05e"});
  frame.pack({"-fill", "both", "-expand", 1});
  int frame_clicks = 0;
  int button_clicks = 0;
  frame.bind_click([&] { ++frame_clicks; });
  ThemedButton button(frame.path(), {.width = 70, .height = 35, .command = [&] { ++button_clicks; }});
  button.pack({"-side", "left", "-padx", 10, "-pady", 5});
  call({"update"});

  click(frame.path(), 250, 30);
  EXPECT_EQ(frame_clicks, 1);
  // Tk hands an event to the widget it happens in and not to the frame around it, so the frame's
  // count must stay at 1.
  click(button.path(), 5, 5);
  EXPECT_EQ(button_clicks, 1);
  EXPECT_EQ(frame_clicks, 1);
}

TEST_F(Themed, FrameListsExactlyThePlacedWidgetsInCreationOrder) {
  ThemedFrame frame(".");
  frame.pack();
  ThemedButton about(frame.path(), {.text = ""});
  ThemedButton setting(frame.path(), {.text = ""});
  const std::string label = folio::tk::new_path(frame.path(), "label");
  // Never packed, yet expected in the list below: the list goes by what was made in the frame, not
  // by what is shown.
  call({"label", label, "-text", "plain"});
  ThemedButton refresh(frame.path(), {.text = ""});
  // Packed in another order than made, and a top-level child that is no part of the frame.
  refresh.pack({"-side", "left"});
  about.pack({"-side", "right"});
  setting.pack({"-side", "left"});
  call({"toplevel", folio::tk::new_path(frame.path(), "top")});
  call({"update"});
  EXPECT_EQ(frame.children(), (std::vector<std::string>{about.path(), setting.path(), label, refresh.path()}));

  // The captions of the tool bar: each child found again by its path.
  const char* captions[] = {"關於", "設定", "x", "刷新設定檔"};
  // Counts every child, button or not. The label at index 2 uses up the "x", so that index 3 still
  // meets the refresh button.
  int n = 0;
  for (const std::string& child : frame.children()) {
    if (auto b = ThemedButton::at(child)) b->configure({.text = captions[n]});
    ++n;
  }
  // The text was set through another handle found by path and is read through the first one, so it
  // belongs to the button and not to a handle.
  EXPECT_EQ(about.text(), "關於");
  EXPECT_EQ(refresh.text(), "刷新設定檔");
  EXPECT_FALSE(ThemedButton::at(label).has_value());
}

TEST_F(Themed, ADestroyedButtonLeavesItsHandleHarmless) {
  int clicks = 0;
  std::optional<ThemedButton> button(ThemedButton(".", {.text = "x", .command = [&] { ++clicks; }}));
  const std::string path = button->path();
  button->pack();
  call({"update"});
  call({"destroy", path});
  EXPECT_FALSE(ThemedButton::at(path).has_value());
  EXPECT_FALSE(button->exists());
  EXPECT_THROW(button->configure({.text = "y"}), folio::tk::TclError);
  // A button that destroys itself from its own command.
  ThemedButton self(".", {.text = "quit"});
  // The path is copied into the command, which can then name its button without going through the
  // handle.
  self.configure({.command = [&, p = self.path()] {
    ++clicks;
    call({"destroy", p});
  }});
  self.pack();
  call({"update"});
  // The button goes while its own release is still being handled, so the code that runs the
  // command must not touch the widget afterwards.
  click(self.path(), 3, 3);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(self.exists());
}

}  // namespace
