// A temporary program folder for the book windows: the asset files that the
// textures table checks, config.ini beside them, and the assets folder as the
// working directory (as after start-up), with a hermetic desktop around it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "books/core/book_registry.h"
#include "config/auto_open_list.h"
#include "support/desktop.h"
#include "support/tk_fixture.h"
#include "txe.h"

namespace folio::testing {

class BookWindowsTest : public TkTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path cfg_path() const { return root_ / "config.ini"; }
  std::filesystem::path assets() const { return root_ / "assets"; }
  // Parses config.ini again without alerts into `registry`.
  void reparse(books::BookRegistry& registry);

  HermeticDesktop desktop_;  // first: GIO must see the hermetic folders
  std::filesystem::path root_;
  // What a parse fills besides the books.
  Themes themes_;
  config::AutoOpenList auto_open_list_;
  std::optional<std::string> config_parer_logs_;

 private:
  std::filesystem::path previous_cwd_;
};

}  // namespace folio::testing
