// The application object's tool bar: the main window's tool-bar frame
// (main_window/tool_bar.h), made from the program folder.
#pragma once

#include <string>

#include "app/folioware.h"
#include "main_window/tool_bar.h"

namespace folio {

class Folioware::ToolBar : public main_window::ToolBarFrame {
 public:
  // `folioware_self` is accepted and not kept.
  ToolBar(Folioware& folioware_self, const std::string& master);
};

}  // namespace folio
