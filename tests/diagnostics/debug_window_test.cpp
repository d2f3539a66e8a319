/*
 * Calls open_debug_window with null and checks the lines logged meanwhile.
 */
#include <gtest/gtest.h>

#include "diagnostics/debug_window.h"
#include "support/config_files.h"

namespace folio {
namespace {

TEST(OpenDebugWindow, WithoutADebugWindowOnlyWritesTheWarning) {
  const auto lines = folio::testing::logged_lines([] { open_debug_window(nullptr); });
  // Comparing the whole list makes an extra line fail too.
  EXPECT_EQ(lines, std::vector<std::string>{"[warn]未設定debug-mode時不應調用open_debug_window，已忽略操作"});
}

}  // namespace
}  // namespace folio
