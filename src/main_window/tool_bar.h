// The tool bar along the bottom of the main window: a themed frame holding the
// small picture buttons that `main` makes in it, with a caption toggle on a
// click on its free area. Folioware::ToolBar (app/tool_bar.h) is this frame
// made for the application object.
#pragma once

#include <string>
#include <vector>

#include "tk/themed.h"
#include "tk/window.h"
#include "txe.h"

namespace folio::main_window {

class ToolBarFrame : public tk::ThemedFrame {
 public:
  // Makes the frame under `master` in the default tool-bar colour. Its own
  // Textures and Themes are built from the program folder `root_dir` (and
  // fail like any when an asset is missing).
  ToolBarFrame(const std::string& root_dir, const std::string& master);

  // Puts the captions on the buttons, in creation order, or takes them off.
  void display_widget_info();

  Textures textures;
  Themes themes;
  bool clicked = false;
  std::vector<std::string> btn_name;

 private:
  // The frame's click command reaches this object: the frame goes with it.
  tk::WidgetGuard guard_{path()};
};

}  // namespace folio::main_window
