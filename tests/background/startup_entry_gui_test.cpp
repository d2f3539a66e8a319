/*
 * Runs add_to_startup and map_network_drive against a temporary folder, with environment variables
 * steering them and message boxes captured instead of shown. XDG_CONFIG_HOME decides where the
 * autostart entry lands and PATH decides which `net` is found, so a test sets its variable before
 * it makes the call. Results are read back from the file written, from the arguments a scripted
 * `net` recorded, and from the captured boxes in the order they were shown.
 */
#include "background/startup_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/desktop.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"
#include "text/files.h"
#include "tk/message_box.h"

namespace fs = std::filesystem;

namespace folio::background {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTips =
    "在電腦開啟後萬卷匣會常駐在後台(預設不會顯示視窗)，當你要關閉時請至 系統托盤>對萬卷匣圖示右鍵>退出 "
    "來完全關閉程式 (若要顯示視窗可嘗試 打開視窗 選項或直接點擊工具的捷方式等方法)。";

class StartupEntryGui : public folio::testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    // The captured boxes outlive a single test, so boxes left by an earlier one would show up in
    // boxes() without this.
    tk::box_seam::clear();
    // The calls under test show boxes for which no answer is scripted. The default answer has to
    // be on before the first call, and TearDown turns it off again for the tests that follow.
    tk::box_seam::answer_unscripted_by_default(true);
  }
  void TearDown() override {
    tk::box_seam::answer_unscripted_by_default(false);
    TkTest::TearDown();
  }
  // Returns title and text as pairs in the order shown, so one comparison checks the number, the
  // order and the wording of the boxes.
  std::vector<std::pair<std::string, std::string>> boxes() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& box : tk::box_seam::shown()) out.emplace_back(box.title, box.text);
    return out;
  }
  folio::testing::TempDir dir_{"folioware-entry"};
  // Initialised from dir_, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const fs::path root_ = dir_.path();
};

TEST_F(StartupEntryGui, WritesOneValidEntryBetweenTheTwoBoxesAndAgainIdentically) {
  const fs::path config = root_ / "config";  // made by the call
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The blank in the folder name makes the quotes in the Exec line matter: without them a desktop
  // entry's command would split there into two arguments.
  const std::string program = (root_ / "my programs" / "folioware").string();
  add_to_startup(".", program);
  const fs::path entry = config / "autostart" / "folioware-autorun.desktop";
  const std::string text = text::read_file(entry);
  EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Folioware AutoRun\nExec=\"" + program + "\" --background\n");
  EXPECT_EQ(folio::testing::run_tool({"desktop-file-validate", entry.string()}), 0);
  EXPECT_EQ(boxes(), (std::vector<std::pair<std::string, std::string>>{{"Tips", kTips}, {"資訊", "加入開機啟動項成功!"}}));

  // A second call must replace the entry: appending would change the text, and a new file name
  // would raise the count above one.
  add_to_startup(".", program);
  EXPECT_EQ(text::read_file(entry), text);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(config / "autostart")) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(StartupEntryGui, AnEntryThatCannotBeWrittenRaisesAfterTheTipsAndShowsNoSuccess) {
  // A plain file stands where the configuration folder should be, so no folder can be created
  // below it, whatever rights the test runs with.
  const fs::path blocker = root_ / "file";
  std::ofstream(blocker) << "x";
  ::setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  EXPECT_THROW(add_to_startup(".", "/x/folioware"), std::exception);
  EXPECT_EQ(boxes(), (std::vector<std::pair<std::string, std::string>>{{"Tips", kTips}}));
}

// A `net` on PATH that records its arguments, one per line with a blank line
// after each call, and succeeds only for the letter given to it.
class NetworkDriveGui : public StartupEntryGui {
 protected:
  void install_net(const std::string& succeeding_letter) {
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    // The script's second argument is the drive letter. Any letter but the chosen one ends with
    // status 2, which is the status the failure box quotes.
    folio::testing::write_file(bin / "net",
                               "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + (root_ / "calls").string() + "'\n"
                               "echo >> '" + (root_ / "calls").string() + "'\n"
                               "[ \"$2\" = '" + succeeding_letter + "' ] && exit 0\n"
                               "exit 2\n",
                               0755);
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  // A blank line closes one call and opens the next, so after the last call an empty list is left
  // over, which pop_back removes. "use", "A:" and a blank line give {{use, A:}, {}} and then
  // {{use, A:}}. With no record file the result is empty.
  std::vector<std::vector<std::string>> calls() {
    std::vector<std::vector<std::string>> out(1);
    std::ifstream in(root_ / "calls");
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) {
        out.emplace_back();
      } else {
        out.back().push_back(line);
      }
    }
    out.pop_back();
    return out;
  }
};

TEST_F(NetworkDriveGui, LettersAreTriedFromAUntilOneSucceeds) {
  install_net("C:");
  ::testing::internal::CaptureStdout();
  map_network_drive("", "//server/my share/dir");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Network Drive : //server/my share/dir\n");
  // Only the argument given to `net` has its slashes turned into backslashes; the line printed to
  // standard output keeps the path as it was passed in.
  const std::string converted = R"(\\server\my share\dir)";
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{{"use", "A:", converted, "/persistent:yes"},
                                                            {"use", "B:", converted, "/persistent:yes"},
                                                            {"use", "C:", converted, "/persistent:yes"}}));
  EXPECT_EQ(boxes(), (std::vector<std::pair<std::string, std::string>>{{"Network Drive Util", "正在掛載中..."},
                                                                       {"資訊", "掛載成功!\n網路硬碟已掛載到C:/"}}));
}

TEST_F(NetworkDriveGui, AllLettersFailingShowTheFailureOfZ) {
  // No drive letter equals "none", so each attempt from A: to Z: fails. That makes 26 calls, and
  // the box reports the last of them.
  install_net("none");
  map_network_drive("", "/home/user");
  EXPECT_EQ(calls().size(), 26u);
  EXPECT_EQ(calls().back(), (std::vector<std::string>{"use", "Z:", R"(\home\user)", "/persistent:yes"}));
  EXPECT_EQ(boxes().back(),
            (std::pair<std::string, std::string>{
                "錯誤",
                "掛載失敗，可能是可用的磁碟機代號已耗盡，或是指定的路徑不能被掛載(或不存在)。網路硬碟路徑至少要有兩個層級"
                "(根目錄/一個檔案夾)，否則工具將無法成功掛載。\n日誌: net use Z: \\home\\user /persistent:yes: exit status 2"}));
}

TEST_F(NetworkDriveGui, AMissingNetOrOneThatHangsIsAFailedAttempt) {
  ::setenv("PATH", root_.c_str(), 1);  // no net here
  map_network_drive("", "//s/x");
  // Compares only the log part of the message, since the text before it is covered by the test
  // above. If the mark were absent, substr would throw and the test would fail.
  EXPECT_EQ(boxes().back().second.substr(boxes().back().second.find("日誌: ")),
            "日誌: net use Z: \\\\s\\x /persistent:yes: [Errno 2] No such file or directory");

  tk::box_seam::clear();
  const fs::path bin = root_ / "slow";
  fs::create_directories(bin);
  // Only Z: hangs and the other letters fail at once, so the test waits for one time-out rather
  // than 26, and the hanging attempt is the one reported. With exec the sleep takes over the
  // shell's process instead of running as its child.
  folio::testing::write_file(bin / "net", "#!/bin/sh\n[ \"$2\" = 'Z:' ] && exec sleep 30\nexit 1\n", 0755);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  // The time-out ends the wait for a `net` that does not end.
  map_network_drive("", "//s/x", 300ms);
  EXPECT_EQ(boxes().back().second.substr(boxes().back().second.find("日誌: ")),
            "日誌: net use Z: \\\\s\\x /persistent:yes: no end within 300 ms");
}

}  // namespace
}  // namespace folio::background
