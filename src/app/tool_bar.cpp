/*
 * Builds the frame from root_dir(), which must be set before construction.
 */
#include "app/tool_bar.h"

#include "app/program.h"

namespace folio {

Folioware::ToolBar::ToolBar(Folioware&, const std::string& master)
    : main_window::ToolBarFrame(app::root_dir(), master) {}

}  // namespace folio
