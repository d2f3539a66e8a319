// The built program started in a program folder of its own under Xvfb: the
// asset step, the command line, the start-up failure boxes and the
// single-instance lock with its probe.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "assets_util.h"
#include "platform/single_instance.h"
#include "support/loopback_listener.h"
#include "support/program_run.h"
#include "text/digest.h"
#include "text/files.h"
#include "tk/host.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using folio::testing::ProgramFolder;
using folio::testing::ProgramRun;
using folio::testing::TkDriver;

namespace {

// The 24 files that the asset table lists.
const std::vector<std::string> kTextureFiles = {
    "folioware.ico", "folioware.png",   "open_book.png",       "open_book.ico",       "settings_icon.png",
    "refresh.png",   "download2.png",   "search.png",          "search.ico",          "beach_ball.png",
    "transparent.png", "download.png",  "download.ico",        "download2.ico",       "clock.png",
    "clock.ico",     "about.png",       "about.ico",           "about_no_circle.png", "about_no_circle.ico",
    "wrench.ico",    "edit_book.ico",   "edit_book.png",       "ex.png"};

// Every asset is the same small valid PNG, so the windows that load them work.
std::string picture(const std::string&) {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
      0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
      0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

// The program folder's store holds small stand-in pictures, so that a test
// can leave some out.
class StartupE2E : public folio::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    make_store(*folder_);
  }

  // Packs the listed pictures (all 24 unless told otherwise) into the store.
  static void make_store(const ProgramFolder& folder, const std::vector<std::string>& names = kTextureFiles) {
    const fs::path source = folder.dir() / "source";
    fs::create_directories(source);
    for (const auto& name : names) std::ofstream(source / name, std::ios::binary) << picture(name);
    folio::assets::pack(source, folder.store());
    fs::remove_all(source);
  }
  // Writes the listed pictures into the assets folder, as an earlier start would have.
  static void place_assets(const ProgramFolder& folder, const std::vector<std::string>& names = kTextureFiles) {
    fs::create_directories(folder.assets());
    for (const auto& name : names) std::ofstream(folder.assets() / name, std::ios::binary) << picture(name);
  }

  static TkDriver attach(ProgramRun& run) {
    auto driver = TkDriver::attach(run.pid());
    EXPECT_TRUE(driver) << run.out() << run.err();
    if (!driver) throw std::runtime_error("the program's toolkit did not come up");
    return *driver;
  }
  static void wait_mapped(const TkDriver& driver) {
    EXPECT_TRUE(folio::testing::wait_until([&] { return driver.main_window_mapped(); }));
  }
  // Closes the main window; the program then ends with 0.
  static void close_and_expect_zero(ProgramRun& run, const TkDriver& driver) {
    try {
      driver.send({"destroy", "."});
    } catch (const folio::tk::TclError&) {
    }
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.err(), "");
  }
  // Answers the box titled `title` with `button` after checking its text.
  static void answer(const TkDriver& driver, const std::string& title, const std::string& text, const std::string& button) {
    const auto box = driver.wait_box(title);
    ASSERT_TRUE(box) << "no box titled " << title;
    EXPECT_EQ(box->text, text);
    driver.press(*box, button);
  }
};

}  // namespace

TEST_F(StartupE2E, AStartWithoutAssetsRecreatesThemFromTheStore) {
  // The store that the build packed from the program's own artwork.
  fs::copy_file(fs::path(FOLIOWARE_BINARY_DIR) / "build" / "assets_info.json", folder_->store(),
                fs::copy_options::overwrite_existing);
  // Started from another working directory: the program folder is its own.
  ProgramRun run(folder_->exe(), {}, "/");
  const TkDriver driver = attach(run);
  wait_mapped(driver);
  const auto store = nlohmann::ordered_json::parse(folio::text::read_file(folder_->store()));
  ASSERT_EQ(store["fileSHA1"].size(), 24u);
  for (const auto& [name, digest] : store["fileSHA1"].items()) {
    ASSERT_TRUE(fs::is_regular_file(folder_->assets() / name)) << name;
    EXPECT_EQ(folio::text::sha1_hex(folio::text::read_file(folder_->assets() / name)), digest.get<std::string>());
  }
  // The asset step leaves the program in the assets folder.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(run.pid()) + "/cwd"), folder_->assets());
  // config.ini is made in the program folder, not in the working directory.
  EXPECT_TRUE(fs::is_regular_file(folder_->dir() / "config.ini"));
  close_and_expect_zero(run, driver);
  EXPECT_NE(run.out().find("ex.png 解壓完成!\n"), std::string::npos);
  EXPECT_NE(run.out().find("[資源解碼器]所有檔案已解碼並儲存至工具根目錄的assets檔案夾!\n"), std::string::npos);

  ProgramRun again(folder_->exe(), {});
  const TkDriver second = attach(again);
  wait_mapped(second);
  // The window's pictures are PNG files and icons of PNG entries: the image
  // library, and the many libraries it brings, were never loaded.
  std::ifstream maps("/proc/" + std::to_string(again.pid()) + "/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  EXPECT_EQ(mapped.find("libvips"), std::string::npos);
  EXPECT_NE(mapped.find("libtk"), std::string::npos);
  close_and_expect_zero(again, second);
  EXPECT_EQ(again.out().rfind("[info]資源完整性檢查通過!\n", 0), 0u) << again.out();
}

TEST_F(StartupE2E, AChangedAssetAsksAndYesRepairsIt) {
  place_assets(*folder_);
  std::ofstream(folder_->assets() / "ex.png") << "changed";
  ProgramRun run(folder_->exe(), {});
  const TkDriver driver = attach(run);
  answer(driver, "資源管理器",
         "新版本的萬卷匣可能需要更多新材質，解壓縮新材質通常在第一次啟動萬卷匣時才執行(不會在更新後再次執行)，"
         "需要重新解壓縮材嗎?",
         "yes");
  answer(driver, "資源管理器", "解壓縮成功!", "ok");
  wait_mapped(driver);
  EXPECT_EQ(folio::text::read_file(folder_->assets() / "ex.png"), picture("ex.png"));
  close_and_expect_zero(run, driver);
}

TEST_F(StartupE2E, AChangedAssetAnsweredNoEndsWithTheErrorBox) {
  place_assets(*folder_);
  std::ofstream(folder_->assets() / "ex.png") << "changed";
  ProgramRun run(folder_->exe(), {});
  const TkDriver driver = attach(run);
  const auto question = driver.wait_box("資源管理器");
  ASSERT_TRUE(question);
  driver.press(*question, "no");
  answer(driver, "錯誤", "解壓縮資源失敗，請重新安裝萬卷匣。", "ok");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(folio::text::read_file(folder_->assets() / "ex.png"), "changed");
}

TEST_F(StartupE2E, AMissingTextureFileShowsTheFailureBoxesAndEndsWithZero) {
  std::vector<std::string> without_ex(kTextureFiles.begin(), kTextureFiles.end() - 1);
  make_store(*folder_, without_ex);
  place_assets(*folder_, without_ex);
  // Even the help option comes after the asset table.
  ProgramRun run(folder_->exe(), {"--help"});
  const TkDriver driver = attach(run);
  answer(driver, "錯誤", "無法啟動工具主函數。 資源 " + (folder_->assets() / "ex.png").string() + " 遺失", "ok");
  const auto trace = driver.wait_box("Traceback");
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->text.rfind("folio::AssetMissingError: 資源 " + (folder_->assets() / "ex.png").string() + " 遺失", 0), 0u)
      << trace->text;
  EXPECT_NE(trace->text.find("folio::Textures::Textures"), std::string::npos) << trace->text;
  driver.press(*trace, "ok");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.out().find("usage:"), std::string::npos);
}

TEST_F(StartupE2E, HelpEndsWithZeroAndAParserErrorWithTwo) {
  place_assets(*folder_);
  ProgramRun help(folder_->exe(), {"--he"});
  EXPECT_EQ(help.wait(), 0);
  EXPECT_EQ(help.out(),
            "[info]資源完整性檢查通過!\n"
            "usage: folioware [-h] [--no-background] [--background] [--debug-mode]\n\n"
            "萬卷匣\u3000可用引數列表\n\n"
            "options:\n"
            "  -h, --help       show this help message and exit\n"
            "  --no-background  啟動時不連帶打開背景程式\n"
            "  --background     啟動時不繪製圖型界面僅打開背景程式\n"
            "  --debug-mode     以DebUG模式啟動\n");

  ProgramRun error(folder_->exe(), {"--debug-mode=1"});
  EXPECT_EQ(error.wait(), 2);
  EXPECT_EQ(error.err(),
            "usage: folioware [-h] [--no-background] [--background] [--debug-mode]\n"
            "folioware: error: argument --debug-mode: ignored explicit argument '1'\n");
}

TEST_F(StartupE2E, AnUnknownArgumentIsLoggedAndShownInABox) {
  place_assets(*folder_);
  ProgramRun run(folder_->exe(), {"-x", "--debug"});
  const TkDriver driver = attach(run);
  answer(driver, "引數讀取器", "以下引數無法被正確解析:\n未知的引數: -x\n", "ok");
  wait_mapped(driver);
  EXPECT_EQ(run.out().rfind("[info]資源完整性檢查通過!\n[warn]未知的引數: -x\n\n", 0), 0u) << run.out();
  close_and_expect_zero(run, driver);
}

TEST_F(StartupE2E, ASecondStartProbesTheRunningOne) {
  place_assets(*folder_);
  // Without its own port, so that a stand-in answers or nobody does.
  auto first = std::make_unique<ProgramRun>(folder_->exe(), std::vector<std::string>{"--no-background"});
  const TkDriver driver = attach(*first);
  wait_mapped(driver);

  {
    std::string received;
    auto listener = std::make_unique<folio::testing::LoopbackListener>(1216, [&](int fd) {
      received = folio::testing::receive_once(fd);
      ::send(fd, "Show window success!", 20, 0);
    });
    ASSERT_TRUE(listener->listening()) << "port 1216 is taken";
    ProgramRun second(folder_->exe(), {"--background"});
    EXPECT_EQ(second.wait(), 0);
    listener.reset();
    EXPECT_EQ(received, "show_window");
    EXPECT_EQ(second.out(), "來自萬卷鏈路的回應: Show window success!\n");
  }
  {
    // Nothing listens: the error box names the refusal.
    ProgramRun second(folder_->exe(), {});
    const TkDriver box_driver = attach(second);
    answer(box_driver, "錯誤", "啟動萬卷匣失敗，因為已有萬卷匣的背景程式在執行。嘗試打開視窗失敗 [Errno 111] Connection refused",
           "ok");
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(second.out(), "");
    EXPECT_FALSE(box_driver.main_window_mapped());
  }
  // A killed first instance leaves the lock free.
  first->kill(SIGKILL);
  first.reset();
  ProgramRun third(folder_->exe(), {});
  const TkDriver third_driver = attach(third);
  wait_mapped(third_driver);
  close_and_expect_zero(third, third_driver);
}

TEST_F(StartupE2E, StaleTemporaryFilesGoAtStartButNeverWhileAnotherInstanceRuns) {
  place_assets(*folder_);
  const std::vector<std::string> stale = {".config.ini.Ab12Cd", ".config.ini.zzzzzz"};
  for (const auto& name : stale) std::ofstream(folder_->dir() / name) << "torn";
  std::ofstream(folder_->dir() / "notes.txt") << "mine";
  ProgramRun first(folder_->exe(), {});
  const TkDriver driver = attach(first);
  wait_mapped(driver);
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder_->dir() / name)) << name;
  EXPECT_TRUE(fs::exists(folder_->dir() / "notes.txt"));

  // While the first runs, a second start only probes: the temporary file of
  // a rewrite in progress stays.
  const fs::path in_progress = folder_->dir() / ".config.ini.Qw34Er";
  std::ofstream(in_progress) << "half";
  {
    ProgramRun second(folder_->exe(), {});
    // It ends after the probe's answer, or shows its failure box and ends
    // once that is closed: whichever comes first, however long it takes.
    std::optional<TkDriver> box_driver;
    std::optional<folio::testing::ShownBox> box;
    ASSERT_TRUE(folio::testing::wait_until([&] {
      if (!second.running()) return true;
      if (!box_driver) box_driver = TkDriver::attach(second.pid(), std::chrono::milliseconds::zero());
      if (box_driver) {
        for (const auto& shown : box_driver->boxes()) {
          if (shown.title == "錯誤") box = shown;
        }
      }
      return box.has_value();
    })) << second.out()
        << second.err();
    if (box) {
      EXPECT_TRUE(fs::exists(in_progress));
      box_driver->press(*box, "ok");
    }
    EXPECT_EQ(second.wait(), 0);
  }
  EXPECT_TRUE(fs::exists(in_progress));
  close_and_expect_zero(first, driver);
}

TEST_F(StartupE2E, ARuntimeFolderThatIsNotPrivateGivesWayToTheFolderInTmp) {
  place_assets(*folder_);
  // As after su: the variable names a folder that others may enter.
  const fs::path shared = folder_->dir() / "runtime";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = before ? before : "";
  ::setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  ProgramRun run(folder_->exe(), {});
  if (before) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  const TkDriver driver = attach(run);
  wait_mapped(driver);
  // The lock is held in the private folder under /tmp, and nothing was put
  // into the shared one.
  const fs::path fallback = fs::path("/tmp") / ("folioware-" + std::to_string(::geteuid()));
  EXPECT_FALSE(folio::platform::InstanceLock::acquire(fs::canonical(folder_->exe()), fallback));
  EXPECT_TRUE(fs::is_empty(shared));
  close_and_expect_zero(run, driver);
  EXPECT_TRUE(folio::platform::InstanceLock::acquire(fs::canonical(folder_->exe()), fallback));
}

TEST_F(StartupE2E, ACopyInAnotherFolderIsNotStoppedByTheLock) {
  place_assets(*folder_);
  ProgramFolder other;
  make_store(other);
  place_assets(other);
  ProgramRun first(folder_->exe(), {});
  const TkDriver first_driver = attach(first);
  wait_mapped(first_driver);
  ProgramRun copy(other.exe(), {});
  const TkDriver copy_driver = attach(copy);
  wait_mapped(copy_driver);
  close_and_expect_zero(copy, copy_driver);
  close_and_expect_zero(first, first_driver);
}

TEST_F(StartupE2E, BackgroundStartKeepsTheWindowHiddenButStillShowsTheArgumentBox) {
  place_assets(*folder_);
  ProgramRun run(folder_->exe(), {"--back", "stray"});
  const TkDriver driver = attach(run);
  answer(driver, "引數讀取器", "以下引數無法被正確解析:\n未知的引數: stray\n", "ok");
  // The main window is built and config.ini parsed: the event loop runs.
  EXPECT_TRUE(folio::testing::wait_until([&] { return run.out().find("[CFGParser]") != std::string::npos; }));
  EXPECT_EQ(driver.send({"wm", "state", "."}), "withdrawn");
  EXPECT_FALSE(driver.main_window_mapped());
  close_and_expect_zero(run, driver);
}

TEST_F(StartupE2E, DebugModeCapturesWhatComesAfterTheCommandLineAndForceCloseEndsWithOne) {
  place_assets(*folder_);
  ProgramRun run(folder_->exe(), {"--debug-m", "-x"});
  const TkDriver driver = attach(run);
  // The argument box comes before the debug window exists.
  answer(driver, "引數讀取器", "以下引數無法被正確解析:\n未知的引數: -x\n", "ok");
  std::string debug;
  std::string text_box;  // the debug window's one text widget
  std::string kill_button;  // and its button "強制關閉"
  ASSERT_TRUE(folio::testing::wait_until([&] {
    for (const folio::tk::Obj& child : folio::tk::Obj(driver.send({"winfo", "children", "."})).to_list()) {
      if (driver.send({"winfo", "class", child.str()}) == "Folioware" &&
          driver.send({"wm", "title", child.str()}) == "Debug Window") {
        debug = child.str();
      }
    }
    std::vector<std::string> pending{debug};
    while (!debug.empty() && (text_box.empty() || kill_button.empty()) && !pending.empty()) {
      const std::string widget = pending.back();
      pending.pop_back();
      const std::string widget_class = driver.send({"winfo", "class", widget});
      if (widget_class == "Text") text_box = widget;
      if (widget_class == "Button" && driver.send({widget, "cget", "-text"}) == "強制關閉") kill_button = widget;
      for (const folio::tk::Obj& child : folio::tk::Obj(driver.send({"winfo", "children", widget})).to_list()) {
        pending.push_back(child.str());
      }
    }
    return !text_box.empty() &&
           driver.send({text_box, "get", "1.0", "end"}).find("[CFGParser]") != std::string::npos;
  }));
  const std::string captured = driver.send({text_box, "get", "1.0", "end"});
  EXPECT_EQ(captured.find("未知的引數"), std::string::npos) << captured;
  EXPECT_NE(run.out().find("[warn]未知的引數: -x\n\n"), std::string::npos);
  try {
    driver.send({kill_button, "invoke"});
  } catch (const folio::tk::TclError&) {
    // The program ends while it answers.
  }
  EXPECT_EQ(run.wait(), 1);
}
