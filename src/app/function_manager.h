// The function-button canvas of the main window: the button canvas
// (main_window/button_canvas.h) wired to the application object, whose themes
// it reads and whose tool bar it paints.
#pragma once

#include <string>

#include "app/folioware.h"
#include "main_window/button_canvas.h"

namespace folio {

class Folioware::FunctionManager : public main_window::ButtonCanvas {
 public:
  // Makes the canvas under `master` with the application's `themes` (which
  // must exist). The constructor of the application object places it.
  FunctionManager(Folioware& folioware_self, const std::string& master);

  Folioware& folioware_self;
};

}  // namespace folio
