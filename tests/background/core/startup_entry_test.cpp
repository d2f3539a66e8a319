#include "background/core/startup_entry.h"

#include <gtest/gtest.h>

namespace folio::background {
namespace {

TEST(StartupEntry, TheEntryStartsTheProgramHiddenWithItsPathQuoted) {
  EXPECT_EQ(autostart_entry_text("/opt/萬卷匣/folioware"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Folioware AutoRun\n"
            "Exec=\"/opt/萬卷匣/folioware\" --background\n");
}

TEST(StartupEntry, ArgumentsAreQuotedByTheDesktopEntryRules) {
  struct Case {
    std::string argument;
    std::string written;
  };
  const Case cases[] = {
      {"/a b/folioware", R"("/a b/folioware")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a`b$c", R"("/a\\`b\\$c")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/f", R"("/100%%/f")"},
      {"/a'b;c&d|e<f>g~h*i?j#k(l)m", R"("/a'b;c&d|e<f>g~h*i?j#k(l)m")"},
      {"/tab\there/line\nend\r", R"("/tab\there/line\nend\r")"},
  };
  for (const Case& c : cases) EXPECT_EQ(exec_argument(c.argument), c.written) << c.argument;
  EXPECT_THROW(exec_argument("/bad\xff"), std::invalid_argument);
  EXPECT_THROW(exec_argument(std::string("/nul\0x", 6)), std::invalid_argument);
}

TEST(StartupEntry, TheFolderFollowsXdgConfigHomeElseHome) {
  EXPECT_EQ(autostart_folder("/x/config", "/home/u"), std::filesystem::path("/x/config/autostart"));
  EXPECT_EQ(autostart_folder("", "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
  EXPECT_EQ(autostart_folder(nullptr, "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
  EXPECT_EQ(autostart_folder("relative", "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
  EXPECT_EQ(autostart_folder(nullptr, nullptr), std::nullopt);
  EXPECT_EQ(autostart_folder(nullptr, ""), std::nullopt);
}

TEST(NetworkDrive, PathsAreConvertedAndPassedAsSeparateArguments) {
  EXPECT_EQ(network_path_argument("//server/share/dir"), R"(\\server\share\dir)");
  EXPECT_EQ(network_path_argument("//server/my share"), R"(\\server\my share)");
  EXPECT_EQ(network_path_argument(R"(\\server\share)"), R"(\\server\share)");
  EXPECT_EQ(network_path_argument("/home/u///x"), R"(\home\u\\\x)");
  EXPECT_EQ(network_path_argument("C:/dir"), R"(C:\dir)");
  EXPECT_EQ(net_use_arguments('A', R"(\\s\my share)"),
            (std::vector<std::string>{"net", "use", "A:", R"(\\s\my share)", "/persistent:yes"}));
}

}  // namespace
}  // namespace folio::background
