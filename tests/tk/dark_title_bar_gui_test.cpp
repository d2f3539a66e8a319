/*
 * Checks from outside the program that a toplevel gets the dark theme hint. The tests call
 * set_dark_title_bar, let Tk's event loop run with `update`, then read the property back with
 * xprop. It must sit on the wrapper window Tk puts around a toplevel, so the id from `winfo id` is
 * first traced to its parent.
 */
#include "tk/dark_title_bar.h"

#include <string>

#include "support/run_capture.h"
#include "support/tk_fixture.h"

namespace folio::tk {
namespace {

using DarkTitleBar = folio::testing::TkTest;
using folio::testing::run_capture;

const std::string kDark = "_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\"\n";

std::string variant_on(const std::string& window_id) {
  return run_capture({"xprop", "-id", window_id, "_GTK_THEME_VARIANT"}).out;
}

// The wrapper as another client sees it: the parent of the toplevel's window.
std::string wrapper_of(const std::string& toplevel) {
  const std::string id = tk::call({"winfo", "id", toplevel}).str();
  const std::string tree = run_capture({"xwininfo", "-tree", "-id", id}).out;
  const std::string key = "Parent window id: ";
  const auto at = tree.find(key);
  if (at == std::string::npos) return {};
  const auto begin = at + key.size();
  // From "Parent window id: 0x1e00003 (has no name)" this cuts "0x1e00003". With no space or
  // newline after the id, the length exceeds what is left and substr takes the rest.
  return tree.substr(begin, tree.find_first_of(" \n", begin) - begin);
}

TEST_F(DarkTitleBar, MarksTheWrapperOfAShownToplevelAndNotItsOwnWindow) {
  const std::string top = tk::new_path();
  tk::call({"toplevel", top});
  tk::call({"update"});
  ASSERT_TRUE(set_dark_title_bar(top));
  EXPECT_EQ(variant_on(wrapper_of(top)), kDark);
  EXPECT_NE(variant_on(tk::call({"winfo", "id", top}).str()), kDark);
}

TEST_F(DarkTitleBar, MarksTheWrapperOfAWindowNotShownYetWhenItIsFirstShown) {
  ASSERT_TRUE(set_dark_title_bar("."));
  tk::call({"update"});
  EXPECT_EQ(variant_on(wrapper_of(".")), kDark);
}

TEST_F(DarkTitleBar, MarksAWithdrawnWindowWhenItIsShownLater) {
  tk::call({"wm", "withdraw", "."});
  tk::call({"update"});
  ASSERT_TRUE(set_dark_title_bar("."));
  // Runs the event loop while the window is still withdrawn: the request must outlast this pass
  // and take effect at the deiconify.
  tk::call({"update"});
  tk::call({"wm", "deiconify", "."});
  tk::call({"update"});
  EXPECT_EQ(variant_on(wrapper_of(".")), kDark);
}

TEST_F(DarkTitleBar, IsFalseForWhatIsNoToplevel) {
  const std::string frame = tk::new_path();
  tk::call({"frame", frame});
  EXPECT_FALSE(set_dark_title_bar(frame));
  // Well formed but names no window, unlike the frame, which exists without being a toplevel.
  EXPECT_FALSE(set_dark_title_bar(".no_such_window"));
  EXPECT_FALSE(set_dark_title_bar("not a path"));
}

TEST_F(DarkTitleBar, AToplevelDestroyedBeforeItWasShownLeavesNothingBehind) {
  const std::string top = tk::new_path();
  tk::call({"toplevel", top});
  ASSERT_TRUE(set_dark_title_bar(top));
  tk::call({"destroy", top});
  // Anything still pending for the destroyed window would run here.
  tk::call({"update"});
  EXPECT_TRUE(tk::call({"winfo", "exists", "."}).to_bool());
}

TEST(DarkTitleBarWithoutToolkit, IsFalse) { EXPECT_FALSE(set_dark_title_bar(".")); }

}  // namespace
}  // namespace folio::tk
