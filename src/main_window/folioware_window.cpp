// The main window's life cycle and dark title bar as methods of the
// application object.
#include "app/folioware.h"
#include "main_window/life_cycle.h"
#include "tk/dark_title_bar.h"

namespace folio {

void Folioware::show_window() { main_window::show_main_window(); }

void Folioware::close_window() { main_window::hide_main_window(); }

void Folioware::delete_window() { main_window::destroy_main_window(); }

void Folioware::quit_folioware() { main_window::quit_program(); }

bool Folioware::set_dark_window(const std::string& toplevel) { return tk::set_dark_title_bar(toplevel); }

}  // namespace folio
