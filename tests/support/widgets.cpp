/*
 * Searches the live Tk widget tree by asking the interpreter, and reads photo pixels through Tk's
 * C interface. The searches go through one list of paths made by walk, which puts the root itself
 * first and parents before their children. Themed buttons are handled through tk::ThemedButton,
 * other widgets through Tcl commands.
 */
#include "support/widgets.h"

#include <gtest/gtest.h>
#include <tk.h>

#include "tk/host_internal.h"
#include "tk/themed.h"

namespace folio::testing {

namespace {

void walk(const std::string& path, std::vector<std::string>& out) {
  out.push_back(path);
  for (const tk::Obj& child : tk::call({"winfo", "children", path}).to_list()) walk(child.str(), out);
}

std::vector<std::string> all_below(const std::string& root) {
  std::vector<std::string> out;
  walk(root, out);
  return out;
}

}  // namespace

std::vector<std::string> widgets_of_class(const std::string& root, const std::string& tk_class) {
  std::vector<std::string> found;
  for (const auto& w : all_below(root)) {
    if (tk::call({"winfo", "class", w}).str() == tk_class) found.push_back(w);
  }
  return found;
}

std::string widget_with_text(const std::string& root, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& w : all_below(root)) {
    if (const auto themed = tk::ThemedButton::at(w)) {
      if (themed->text() == text) found.push_back(w);
      continue;
    }
    try {
      if (tk::call({w, "cget", "-text"}).str() == text) found.push_back(w);
    } catch (const tk::TclError&) {
      // No -text option.
    }
  }
  // This does not stop the test: the caller gets an empty path when nothing matched, and the first
  // match when several did.
  EXPECT_EQ(found.size(), 1u) << "widgets with text \"" << text << "\" below " << root;
  return found.empty() ? std::string() : found.front();
}

void invoke(const std::string& button) {
  if (const auto themed = tk::ThemedButton::at(button)) {
    themed->invoke();
  } else {
    tk::call({button, "invoke"});
  }
}

std::vector<std::string> toplevels() {
  std::vector<std::string> found;
  for (const auto& w : all_below(".")) {
    // A toplevel is its own "winfo toplevel"; for other widgets the answer is a window above them.
    if (w != "." && tk::call({"winfo", "toplevel", w}).str() == w) found.push_back(w);
  }
  return found;
}

std::vector<std::uint8_t> photo_rgba(const std::string& photo) {
  Tk_PhotoHandle handle = Tk_FindPhoto(tk::interp(), photo.c_str());
  if (!handle) {
    ADD_FAILURE() << "no photo image " << photo;
    return {};
  }
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(handle, &block);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(block.width) * block.height * 4);
  for (int y = 0; y < block.height; ++y) {
    for (int x = 0; x < block.width; ++x) {
      // Rows can be padded and channels can come in another order: with pitch 16 and pixelSize 4,
      // the pixel x = 2, y = 1 starts at byte 24, and offsets {2, 1, 0, 3} turn BGRA into RGBA.
      const unsigned char* p = block.pixelPtr + y * block.pitch + x * block.pixelSize;
      for (int c = 0; c < 4; ++c) out.push_back(p[block.offset[c]]);
    }
  }
  return out;
}

}  // namespace folio::testing
