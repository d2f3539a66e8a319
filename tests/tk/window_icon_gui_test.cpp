/*
 * Checks window icons by reading back the property that the X server holds, instead of asking Tk
 * what was set. A helper goes from Tk's window to its wrapper and returns the property's values,
 * or an empty list if there are none. One test compares size and a pixel, the other expects
 * nothing to be set after files that cannot be loaded.
 */
#include "tk/window_icon.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "image/picture.h"
#include "support/tk_fixture.h"
#include "tk/host_internal.h"

// Xlib's macros come last: they clash with names in the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tk.h>

namespace fs = std::filesystem;
using folio::tk::call;

namespace {

// Built from a path fixed at compile time, so the tests do not depend on the directory they are
// run from.
const fs::path kFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

// The _NET_WM_ICON property of a top-level window, which Tk sets on the
// window's wrapper, the parent of its Tk window: width, height, then ARGB
// pixels.
std::vector<unsigned long> net_wm_icon(const std::string& toplevel) {
  Tk_Window main = Tk_MainWindow(folio::tk::interp());
  Display* display = Tk_Display(main);
  // Tk gives the window's id as hexadecimal text with a leading 0x, which base 16 accepts.
  const Window inner = std::stoul(call({"winfo", "id", toplevel}).str(), nullptr, 16);
  Window root = 0, wrapper = 0;
  Window* kids = nullptr;
  unsigned int kid_count = 0;
  if (!XQueryTree(display, inner, &root, &wrapper, &kids, &kid_count)) return {};
  // Only the parent is wanted, but Xlib also allocates the list of children, which the caller has
  // to free.
  if (kids) XFree(kids);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, wrapper, property, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    // Xlib hands over 32-bit property items as an array of C longs, which take 8 bytes each on
    // 64-bit Linux, so reading them as 32-bit integers would go wrong.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
    XFree(data);
  }
  return values;
}

class WindowIcon : public folio::testing::TkTest {};

TEST_F(WindowIcon, TakesTheLargestEntryOfAnIconFile) {
  call({"update"});
  folio::tk::set_window_icon(".", kFixtures / "png_entry_largest.ico");
  const std::string top = folio::tk::new_path(".", "top");
  call({"toplevel", top});
  folio::tk::set_window_icon(top, kFixtures / "bmp_entry_largest.ico");
  call({"update"});

  const auto root_icon = net_wm_icon(".");
  // Stops here if the property is missing, as the lines below index into it.
  ASSERT_GE(root_icon.size(), 2u);
  EXPECT_EQ(root_icon[0], 32u);
  EXPECT_EQ(root_icon[1], 32u);
  // Two values for the size and 32 x 32 pixels make 1026, so the property holds one picture and no
  // smaller ones.
  EXPECT_EQ(root_icon.size(), 2u + 32 * 32);
  // Pixel (10, 10) of the entry, as ARGB.
  EXPECT_EQ(root_icon[2 + 10 * 32 + 10] & 0xffffffffUL, 0xff1478dcUL);

  const auto top_icon = net_wm_icon(top);
  ASSERT_GE(top_icon.size(), 2u);
  EXPECT_EQ(top_icon[0], 24u);
  EXPECT_EQ(top_icon[1], 24u);
}

TEST_F(WindowIcon, AMissingOrBrokenFileRaisesAndLeavesTheIconAlone) {
  call({"update"});
  EXPECT_THROW(folio::tk::set_window_icon(".", kFixtures / "no_such.ico"), folio::image::ImageError);
  EXPECT_THROW(folio::tk::set_window_icon(".", kFixtures / "damaged.png"), folio::image::ImageError);
  // No icon was set before, so an empty result shows that neither failure wrote part of one.
  EXPECT_TRUE(net_wm_icon(".").empty());
}

}  // namespace
