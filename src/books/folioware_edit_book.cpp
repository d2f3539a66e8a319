// The application object's entry to the book-management window.
#include "app/folioware.h"
#include "books/edit_book.h"
#include "books/open_book.h"
#include "txe.h"

namespace folio {

void Folioware::edit_book() {
  books::build_edit_book_window({*OpenBook, window, textures->edit_book_icon, [this] { config_parser(true); }});
}

}  // namespace folio
