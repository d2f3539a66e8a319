// The application object's entries to the caching window.
#include "app/folioware.h"
#include "caching/cache_window.h"
#include "txe.h"

namespace folio {

void Folioware::cache_book() {
  // Both callbacks capture this object, so it must outlive whatever keeps them; debug_mode is read
  // at each call, not fixed here.
  caching::build_cache_window({.owner = window,
                               .icon_path = textures->download_alt_icon,
                               .debug_mode = [this] { return debug_mode; },
                               .keep_job = [this](std::shared_ptr<jobs::TreeJob> job) {
                                 // Replaces the job held before, dropping this object's share in
                                 // it.
                                 MainCopyThread = std::move(job);
                               }});
}

// Forwards its arguments unchanged and keeps no state.
void Folioware::do_cache(const std::string& source_folder, const std::string& cache_folder,
                         const std::string& window_path) {
  caching::make_cache_folder_and_close(source_folder, cache_folder, window_path);
}

}  // namespace folio
