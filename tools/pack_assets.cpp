// Builds the asset store from an assets folder:
//   folioware_pack_assets ASSETS_DIR STORE_FILE
// The store's folder must exist. Ends with 1 and the reason on standard error
// when anything fails.
#include <exception>
#include <iostream>

#include "assets_util.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: folioware_pack_assets ASSETS_DIR STORE_FILE\n";
    return 2;
  }
  try {
    folio::assets::pack(argv[1], argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "folioware_pack_assets: " << e.what() << '\n';
    return 1;
  }
}
