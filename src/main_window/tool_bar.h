// The tool bar along the bottom of the main window: a themed frame holding the
// small picture buttons that `main` makes in it, with a caption toggle on a
// click on its free area.
#pragma once

#include <string>
#include <vector>

#include "app/folioware.h"
#include "tk/themed.h"
#include "tk/window.h"
#include "txe.h"

namespace folio {

class Folioware::ToolBar : public tk::ThemedFrame {
 public:
  // `folioware_self` is accepted and not kept. Its own Textures are built from
  // the program folder (and fail like any when an asset is missing).
  ToolBar(Folioware& folioware_self, const std::string& master);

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

}  // namespace folio
