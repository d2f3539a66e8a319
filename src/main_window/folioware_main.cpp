#include "app/folioware.h"
#include "tk/host.h"

namespace folio {

// The main window's contents come with the main window; until then the
// program shows the bare window and runs its event loop.
void Folioware::main() { tk::main_loop(); }

}  // namespace folio
