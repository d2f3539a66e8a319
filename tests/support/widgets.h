// Finding a window's widgets the way a user sees them: by kind and by text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace folio::testing {

// Every widget below `root` (depth first, in creation order) whose Tk class
// is `tk_class` ("Listbox", "Text", "Button", "Label", ...).
std::vector<std::string> widgets_of_class(const std::string& root, const std::string& tk_class);

// The one widget below `root` whose text is `text` (a Tk widget's -text, or
// a themed button's text); fails the test when there is none or more than one.
std::string widget_with_text(const std::string& root, const std::string& text);

// Clicks a button: a Tk button or a themed one.
void invoke(const std::string& button);

// The toplevel windows that exist now, in creation order.
std::vector<std::string> toplevels();

// The pixels a photo image holds, as RGBA rows without padding.
std::vector<std::uint8_t> photo_rgba(const std::string& photo);

}  // namespace folio::testing
