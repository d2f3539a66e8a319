/*
 * Lists the start pictures with their sizes and queues them all for reading ahead. A PictureLoad
 * finds such a read only when path, width and height are equal, so a size changed here alone makes
 * the early read useless.
 */
#include "main_window/start_pictures.h"

namespace folio::main_window {

StartPictures start_pictures(const Textures& textures) {
  return {{textures.folioware, 0, 0},
          {{textures.open_book_picture, 100, 100},
           {textures.edit_book_picture, 100, 100},
           {textures.search_picture, 100, 100},
           {textures.beach_ball_icon, 95, 95},
           {textures.download_alt_picture, 95, 95},
           {textures.clock_picture, 100, 100}},
          {{textures.about_picture, 32, 32},
           {textures.setting_icon, 32, 32},
           {textures.refresh_icon, 32, 32},
           {textures.ex_picture, 32, 32}}};
}

void read_start_pictures_ahead(const std::filesystem::path& root_dir) {
  try {
    const StartPictures pictures = start_pictures(Textures(root_dir));
    // The order here is the order of reading: the icon, six function pictures, then four tool
    // pictures, 11 in all.
    std::vector<PictureRequest> requests{pictures.icon};
    requests.insert(requests.end(), std::begin(pictures.function), std::end(pictures.function));
    requests.insert(requests.end(), std::begin(pictures.tool), std::end(pictures.tool));
    // Reached only once the whole list is built, so a missing asset means that nothing is read
    // ahead.
    read_pictures_ahead(std::move(requests));
  } catch (const AssetMissingError&) {
    // The assets are extracted first; the window then reads its pictures itself.
  }
}

}  // namespace folio::main_window
