#include "app/function_manager.h"

#include "app/tool_bar.h"

namespace folio {

Folioware::FunctionManager::FunctionManager(Folioware& folioware_self_, const std::string& master)
    : main_window::ButtonCanvas(master, *folioware_self_.themes,
                                [&app = folioware_self_](const std::string& colour) {
                                  // Only a new colour goes to the tool bar and its buttons.
                                  if (app.tool_bar && app.tool_bar->fg_color() != colour) {
                                    app.tool_bar->configure({.fg_color = colour});
                                  }
                                }),
      folioware_self(folioware_self_) {}

}  // namespace folio
