#include "background/core/startup_entry.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "text/files.h"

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
  // Two layers of escaping apply. Quoting puts a backslash before a double quote, backtick, dollar
  // sign or backslash, and the file's string format then doubles each backslash: /a"b becomes
  // /a\"b and then /a\\"b, and the one backslash of /a\b ends as four. A tab, newline or carriage
  // return takes only the second layer, so it is written with one backslash. A percent sign is
  // doubled because a single one starts a field code.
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
  // The explicit length of 6 keeps the NUL and the x after it; built from the literal alone, the
  // string would end at /nul.
  EXPECT_THROW(exec_argument(std::string("/nul\0x", 6)), std::invalid_argument);
}

TEST(StartupEntry, APathWithAPercentSignReachesTheProgramThroughTheShell) {
  // With a percent sign in the path, the first word is /bin/sh and the path follows as the
  // script's $0. The script's text therefore stays the same for such paths, and the shell does not
  // parse the path as code; exec puts the program in the shell's place.
  EXPECT_EQ(autostart_exec("/opt/100%/folioware"), R"(/bin/sh -c "exec \\"\\$0\\" --background" "/opt/100%%/folioware")");
  EXPECT_EQ(autostart_exec("/opt/a b/folioware"), R"("/opt/a b/folioware" --background)");
}

// The entry as GIO reads it: its loader must take the entry (a session that
// starts its autostart entries through GIO ignores one it refuses), and the
// program it then runs is the program file, whole, with "--background".
TEST(StartupEntry, GiosLoaderTakesTheEntryAndRunsTheProgramWithItsPathWhole) {
  namespace fs = std::filesystem;
  // GIO reads the user's folders once for the whole process: a desktop of
  // the tests' own stands before it is first asked, whichever test runs first.
  const folio::testing::HermeticDesktop desktop;
  const folio::testing::TempDir folder("folioware-gio-entry");
  const fs::path& root = folder.path();
  const fs::path record = root / "argv";
  // No session bus: GIO would announce the launch on it.
  const std::string bus = getenv("DBUS_SESSION_BUS_ADDRESS") ? getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/folioware-test-bus", 1);
  const std::vector<std::string> folders = {
      "plain",      "with blanks",   "100%",        "%u %f %% %",  "quote\"d\"",   "it's",
      "$HOME $(id)", "back\\slash\\", "`tick`",      "a=b;c&d|e<f>g~h*i?j#k(l)", "tab\tline\nreturn\r",
      "萬卷匣 %1$s \\\"$`",
  };
  for (std::size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(folders[i]);
    const fs::path program = root / std::to_string(i) / folders[i] / "folioware";
    fs::create_directories(program.parent_path());
    // Writes its $0 and arguments, each ended by a NUL, then moves the
    // record into place.
    folio::testing::write_file(program,
                               "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + record.string() + ".part' && mv '" +
                                   record.string() + ".part' '" + record.string() + "'\n",
                               0755);
    const fs::path entry = root / (std::to_string(i) + ".desktop");
    folio::testing::write_file(entry, autostart_entry_text(program.string()));
    EXPECT_EQ(folio::testing::run_tool({"desktop-file-validate", entry.string()}), 0);

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    EXPECT_NE(info, nullptr) << text::read_file(entry);
    // Going on, where an assertion would leave the test, lets the other folders be tried and the
    // bus address be restored.
    if (!info) continue;
    // Each launch writes the same record, so one left by the folder before would end the wait at
    // once.
    fs::remove(record);
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    EXPECT_TRUE(launched) << (error ? error->message : "");
    if (error) g_error_free(error);
    // The launch does not wait for the script to finish, so the record is polled for; the script's
    // mv makes it appear complete.
    const auto give_up = std::chrono::steady_clock::now() + folio::testing::wait_limit();
    while (!fs::exists(record) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(fs::exists(record) ? text::read_file(record) : "", program.string() + '\0' + "--background" + '\0');
  }
  if (bus.empty()) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  }
}

TEST(StartupEntry, TheFolderFollowsXdgConfigHomeElseHome) {
  EXPECT_EQ(autostart_folder("/x/config", "/home/u"), std::filesystem::path("/x/config/autostart"));
  // An empty, null or relative first argument counts as not set, and the folder then comes from
  // the home folder.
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
  // The path with a blank stays one element without quotes, since each element is an argument of
  // its own.
  EXPECT_EQ(net_use_arguments('A', R"(\\s\my share)"),
            (std::vector<std::string>{"net", "use", "A:", R"(\\s\my share)", "/persistent:yes"}));
}

}  // namespace
}  // namespace folio::background
