// The about window: the title and version in credits that roll upward without
// end, the product picture and a button to a small window of two links.
#pragma once

#include <memory>
#include <string>

#include "qmxextra.h"

namespace folio::settings {

struct AboutContext {
  // The main window, parent of the about window.
  std::string owner;
  // The about window's icon (about_no_circle.ico).
  std::string icon;
  // The product picture (assets/folioware.png).
  std::string picture;
  // The links window's icon (assets/folioware.ico).
  std::string links_icon;
  std::string version;
};

// Builds a new about window and returns its path (UI thread). A picture that
// cannot be read ends the building at that step with the error; the window
// stays as built so far.
std::string build_about_window(const AboutContext& context);

// The about window's credits: the lines of the title and `version` rolling
// upward without end on a canvas in `parent`, which the caller places
// (UI thread).
std::shared_ptr<DynamicRollingText> about_credits(const std::string& parent, const std::string& version);

// Builds a links window under `about_window` and returns its path: two
// buttons that open the program's download page and its licence page in the
// default web browser. Not modal (UI thread).
std::string more_url_window(const std::string& about_window, const std::string& icon);

}  // namespace folio::settings
