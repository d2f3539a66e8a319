// The settings' reset of config.ini confirms or reports it in a box of the
// window that asked (the file rules of the reset are config::clean_config's).
#include <gtest/gtest.h>

#include "config/header.h"
#include "settings/settings_window.h"
#include "support/boxes.h"
#include "support/config_files.h"

namespace folio::settings {
namespace {

namespace fs = std::filesystem;
using namespace folio::testing;

TEST(SettingsCleanConfig, ConfirmsOrReportsTheFailureInABoxOfTheWindowThatAsked) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  write_bytes(cfg, "Add>{a}~{b}\n");
  auto boxes = boxes_shown([&] { clean_config(cfg, ".settings"); });
  EXPECT_EQ(read_bytes(cfg), config::data());
  EXPECT_EQ(boxes, (std::vector<BoxSeen>{{tk::BoxKind::info, "資訊", "清理設定檔成功!"}}));

  // A missing file, and a link that names nothing.
  fs::remove(cfg);
  fs::create_symlink("dotfiles/folioware.ini", dir.path() / "link.ini");
  for (const fs::path& missing : {cfg, dir.path() / "link.ini"}) {
    boxes = boxes_shown([&] { clean_config(missing, ".settings"); });
    EXPECT_FALSE(fs::exists(missing));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::error);
    EXPECT_EQ(boxes[0].title, "錯誤");
    EXPECT_TRUE(boxes[0].text.starts_with("清理設定檔失敗! ")) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("No such file"), std::string::npos) << boxes[0].text;
  }
}

TEST(SettingsCleanConfig, BoxesBelongToTheWindowThatAsked) {
  TempDir dir;
  const fs::path cfg = dir.path() / "config.ini";
  write_bytes(cfg, "");
  tk::box_seam::clear();
  clean_config(cfg, ".settings");
  const auto shown = tk::box_seam::shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, ".settings");
  tk::box_seam::clear();
}

}  // namespace
}  // namespace folio::settings
