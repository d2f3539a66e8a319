// The application object's entry to the quick-search window.
#include "app/folioware.h"
#include "books/open_book.h"
#include "search/search_window.h"
#include "txe.h"

namespace folio {

// The callbacks capture this, so the application object must outlive the window that keeps them.
// OpenBook is dereferenced here and must already be set.
void Folioware::fsu_search_book() {
  search::build_search_window({.registry = *OpenBook,
                               .icon_path = textures->search_icon,
                               .debug_mode = [this] { return debug_mode; },
                               .reparse_quietly = [this] { config_parser(true); },
                               .keep_job = [this](std::shared_ptr<jobs::TreeJob> job) {
                                 // The slot holds one job, so a later search's job replaces the
                                 // one before.
                                 MainSearchThread = std::move(job);
                               }});
}

}  // namespace folio
