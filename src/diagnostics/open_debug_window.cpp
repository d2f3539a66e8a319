/*
 * Passes the application's debug window, or null, to the free function.
 */
#include "app/folioware.h"
#include "diagnostics/debug_window.h"

namespace folio {

void Folioware::open_debug_window() { folio::open_debug_window(debug_window.get()); }

}  // namespace folio
