// The background program's tray, in the running application object: as a
// status notifier item on a private session bus with a watcher of the
// test's own, and as an XEmbed icon docked in wmdocker on the test's display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/folioware.h"
#include "support/desktop.h"
#include "support/folioware_internals.h"
#include "support/log_record.h"
#include "support/main_window_run.h"
#include "support/program_run.h"
#include "support/run_capture.h"
#include "support/status_notifier_host.h"
#include "support/system_tray.h"
#include "support/tk_fixture.h"
#include "support/waits.h"
#include "tk/host.h"

namespace folio {
namespace {

using namespace std::chrono_literals;
using folio::testing::FoliowareInternals;
using folio::testing::LogRecord;
using folio::testing::MainWindowRun;
using folio::testing::NoSessionBus;
using folio::testing::PrivateSessionBus;
using folio::testing::SystemTray;
using folio::testing::TestWatcher;
using folio::testing::wait_until;

using Tray = folio::testing::TkTest;

const std::vector<std::string> kMenu{"打開視窗", "重新啟動排程", "退出"};
const std::vector<std::string> kDebugMenu{"打開視窗", "重新啟動排程", "退出", "打開除錯視窗"};

bool mapped(const std::string& window) {
  return tk::window_exists(window) && tk::call({"winfo", "ismapped", window}).to_bool();
}

std::vector<std::string> labels(const TestWatcher& watcher, const std::string& service) {
  std::vector<std::string> texts;
  for (const auto& entry : watcher.menu(service)) texts.push_back(entry.label);
  return texts;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The widgets of class `kind` directly under ".".
std::vector<std::string> children_of_class(const std::string& kind) {
  std::vector<std::string> found;
  for (const tk::Obj& child : tk::call({"winfo", "children", "."}).to_list()) {
    if (tk::call({"winfo", "class", child}).str() == kind) found.push_back(child.str());
  }
  return found;
}

// Keeps the UI serving events for a quiet spell of `span` (the tray thread's
// steps run), in which the test watches that something does not happen.
void serve_for(std::chrono::milliseconds span) {
  wait_until([] { return false; }, folio::testing::quiet_spell(span));
}

constexpr const char* kScheduleStarted = "開始監控排程";

TEST_F(Tray, TheItemRegistersItsMenuShowsTheWindowAndRestartsTheSchedulesWhileTheWindowAnswers) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  const LogRecord log;
  MainWindowRun program({"--background"});
  ASSERT_TRUE(program.run([&] {
    const auto service = watcher.wait_registration(1, folio::testing::wait_limit());
    ASSERT_TRUE(service);
    EXPECT_EQ(labels(watcher, *service), kMenu);
    GVariant* id = watcher.item_property(*service, "Id");
    ASSERT_TRUE(id);
    EXPECT_STREQ(g_variant_get_string(id, nullptr), "萬卷匣");
    g_variant_unref(id);

    // "打開視窗" maps the hidden main window.
    EXPECT_FALSE(mapped("."));
    EXPECT_EQ(watcher.click(*service, 1), "");
    EXPECT_TRUE(wait_until([] { return mapped("."); }, folio::testing::wait_limit()));

    // "重新啟動排程": the item answers at once, the restart holds the tray
    // for a second (its stop flag set) while the main window goes on
    // answering.
    const platform::Event& stopping = program.app().stop_schedule_thread_flag;
    EXPECT_EQ(watcher.click(*service, 2), "");
    ASSERT_TRUE(wait_until([&] { return stopping.is_set(); }));
    bool answered = false;
    bool answered_while_stopping = false;
    tk::call({"after", 0, tk::command([&] {
                answered = true;
                answered_while_stopping = stopping.is_set();
              })});
    EXPECT_TRUE(wait_until([&] { return answered; }));
    EXPECT_TRUE(answered_while_stopping);
    // Meanwhile the menu does not answer: the next click waits for the
    // restart, which has cleared the flag when it answers.
    EXPECT_EQ(watcher.click(*service, 1), "");
    EXPECT_FALSE(stopping.is_set());
    // The new schedule thread's first line.
    EXPECT_TRUE(wait_until([&] { return log.count(kScheduleStarted) >= 2; }, folio::testing::wait_limit()));
  }));
  const std::string out = log.text();
  EXPECT_EQ(count(out, "[info]背景程式已創建\n"), 1u) << out;
  EXPECT_EQ(count(out, kScheduleStarted), 2u) << out;
}

TEST_F(Tray, InDebugModeTheMenuHasTheDebugWindowEntryLastAndItShowsTheDebugWindow) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  MainWindowRun program({"--debug-mode"});
  ASSERT_TRUE(program.run([&] {
    const auto service = watcher.wait_registration(1, folio::testing::wait_limit());
    ASSERT_TRUE(service);
    EXPECT_EQ(labels(watcher, *service), kDebugMenu);
    // The debug window shows from the start.
    std::string debug_window;
    ASSERT_TRUE(wait_until(
        [&] {
          for (const auto& top : tk::call({"winfo", "children", "."}).to_list()) {
            if (tk::call({"winfo", "toplevel", top}).str() == top.str() && mapped(top.str())) debug_window = top.str();
          }
          return !debug_window.empty();
        },
        folio::testing::wait_limit()));
    tk::call({"wm", "withdraw", debug_window});
    EXPECT_EQ(watcher.click(*service, 4), "");
    EXPECT_TRUE(wait_until([&] { return mapped(debug_window); }, folio::testing::wait_limit()));
  }));
}

TEST_F(Tray, TheCloseBoxHidesTheMainWindowOnceTheTrayRuns) {
  NoSessionBus no_bus;
  MainWindowRun program({});
  ASSERT_TRUE(program.run([&] {
    // The tray thread hands the close binding over as a UI-thread step.
    ASSERT_TRUE(wait_until(
        [] {
          return !tk::call({"wm", "protocol", ".", "WM_DELETE_WINDOW"}).str().empty();
        },
        folio::testing::wait_limit()));
    tk::call({"update"});
    tk::call({"eval", tk::call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
    tk::call({"update"});
    EXPECT_TRUE(tk::window_exists("."));
    EXPECT_EQ(tk::call({"wm", "state", "."}).str(), "withdrawn");
  }));
}

TEST_F(Tray, WithoutBackgroundThereIsNoTrayAndTheCloseBoxIsTk) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  MainWindowRun program({"--no-background"});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(program.run([&] {
    serve_for(500ms);
    EXPECT_EQ(tk::call({"wm", "protocol", ".", "WM_DELETE_WINDOW"}).str(), "");
    EXPECT_TRUE(children_of_class("TrayIcon").empty());
  }));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(watcher.registrations().empty());
  EXPECT_EQ(count(out, "背景程式已創建"), 0u) << out;
  EXPECT_EQ(count(out, kScheduleStarted), 0u) << out;
  EXPECT_FALSE(FoliowareInternals::tray_thread(program.app()));
}

TEST_F(Tray, AnIconThatCannotBeReadEndsOnlyTheTray) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  MainWindowRun program({"--background"});
  folio::testing::write_file(program.assets() / "folioware.ico", "not a picture");
  tk::box_seam::answer_unscripted_by_default(true);  // the main window's own icon box
  ASSERT_TRUE(program.run([&] {
    ASSERT_TRUE(wait_until(
        [] {
          return !tk::call({"wm", "protocol", ".", "WM_DELETE_WINDOW"}).str().empty();
        },
        folio::testing::wait_limit()));
    // The tray ends at the picture, before any icon.
    ASSERT_TRUE(wait_until([&] { return !FoliowareInternals::tray_thread(program.app())->is_alive(); },
                           folio::testing::wait_limit()));
    // The program runs on: the close box still only hides the window.
    tk::call({"eval", tk::call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
    tk::call({"update"});
    EXPECT_EQ(tk::call({"wm", "state", "."}).str(), "withdrawn");
  }));
  EXPECT_TRUE(watcher.registrations().empty());
  EXPECT_FALSE(FoliowareInternals::tray_thread(program.app())->is_alive());
}

// The XEmbed tray: wmdocker on the display, no session bus. The tests move
// the pointer; it goes back where it was, so that it rests over no window
// of a later test on the same display.
class XembedTray : public Tray {
 protected:
  void SetUp() override {
    Tray::SetUp();
    const auto where = folio::testing::run_capture({"xdotool", "getmouselocation", "--shell"});
    for (const char* axis : {"X=", "Y="}) {
      const auto at = where.out.find(axis);
      pointer_.push_back(at == std::string::npos ? "0" : std::to_string(std::atoi(where.out.c_str() + at + 2)));
    }
  }
  void TearDown() override {
    folio::testing::run_tool({"xdotool", "mousemove", pointer_[0], pointer_[1]});
    Tray::TearDown();
  }

  static std::string icon() {
    const auto icons = children_of_class("TrayIcon");
    return icons.size() == 1 ? icons[0] : std::string();
  }
  static std::string menu() {
    const auto menus = children_of_class("Menu");
    return menus.size() == 1 ? menus[0] : std::string();
  }
  // Docked and shown: the tray's window has grown around the icon, and the
  // icon has the size the tray gave it (it stands there 1 x 1 before).
  static bool docked() {
    const std::string path = icon();
    if (path.empty() || !tk::call({path, "docked"}).to_bool() || SystemTray::width() <= 20) return false;
    const auto box = tk::call({path, "bbox"}).to_list();
    return box.size() == 4 && box[2].to_int() - box[0].to_int() >= 15 && box[3].to_int() - box[1].to_int() >= 15;
  }
  static std::vector<std::string> menu_labels() {
    std::vector<std::string> texts;
    const std::string path = menu();
    const int last = tk::call({path, "index", "end"}).to_int();
    for (int i = 0; i <= last; ++i) {
      EXPECT_EQ(tk::call({path, "type", i}).str(), "command");
      texts.push_back(tk::call({path, "entrycget", i, "-label"}).str());
    }
    return texts;
  }
  // Clicks the icon with the pointer, as a person does, and waits for the menu.
  static bool open_menu_by_click(int button) {
    const auto box = tk::call({icon(), "bbox"}).to_list();
    const int x = (box[0].to_int() + box[2].to_int()) / 2;
    const int y = (box[1].to_int() + box[3].to_int()) / 2;
    folio::testing::run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
                              std::to_string(button)});
    const bool ok = wait_until([] { return mapped(menu()); });
    if (!ok) {
      const auto where = folio::testing::run_capture({"xdotool", "getmouselocation", "--shell"});
      const auto tree = folio::testing::run_capture({"xwininfo", "-root", "-tree"});
      ADD_FAILURE() << tk::call({icon(), "bbox"}).str() << "\n" << where.out << tree.out;
    }
    return ok;
  }
  NoSessionBus no_bus_;
  std::vector<std::string> pointer_;
};

TEST_F(XembedTray, TheIconDocksAtTheTraysSizeWithTheSameMenu) {
  SystemTray tray(32);
  MainWindowRun program({"--background"});
  ASSERT_TRUE(program.run([&] {
    ASSERT_TRUE(wait_until(docked, folio::testing::wait_limit()));
    EXPECT_EQ(menu_labels(), kMenu);
    // The picture follows the size the tray gives the icon.
    const std::string image = tk::call({icon(), "cget", "-image"}).str();
    EXPECT_TRUE(wait_until(
        [&] {
          return tk::call({"image", "width", image}).to_int() == 32;
        },
        folio::testing::wait_limit()));
    EXPECT_EQ(tk::call({"image", "height", image}).to_int(), 32);
    // Resting on the icon shows its title below the pointer; leaving hides it.
    std::string title;
    for (const auto& top : children_of_class("Folioware")) {
      if (tk::call({"wm", "overrideredirect", top}).to_bool()) title = top;
    }
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(tk::call({title + ".text", "cget", "-text"}).str(), "萬卷匣");
    const auto box = tk::call({icon(), "bbox"}).to_list();
    folio::testing::run_tool({"xdotool", "mousemove", std::to_string(box[0].to_int() + 10),
                              std::to_string(box[1].to_int() + 10)});
    EXPECT_TRUE(wait_until([&] { return mapped(title); }, folio::testing::wait_limit()));
    EXPECT_GT(tk::call({"winfo", "rooty", title}).to_int(), box[1].to_int());
    folio::testing::run_tool({"xdotool", "mousemove", "900", "700"});
    EXPECT_TRUE(wait_until([&] { return !mapped(title); }, folio::testing::wait_limit()));

    // Either button opens the menu; a click elsewhere closes it.
    for (const int button : {3, 1}) {
      EXPECT_TRUE(open_menu_by_click(button)) << button;
      folio::testing::run_tool({"xdotool", "mousemove", "900", "700", "click", "1"});
      EXPECT_TRUE(wait_until([] { return !mapped(menu()); }, folio::testing::wait_limit()));
    }
  }));
}

TEST_F(XembedTray, TheEntriesShowTheWindowAndRestartTheSchedulesOnTheTrayThread) {
  SystemTray tray;
  const LogRecord log;
  MainWindowRun program({"--background"});
  ASSERT_TRUE(program.run([&] {
    ASSERT_TRUE(wait_until(docked, folio::testing::wait_limit()));
    EXPECT_FALSE(mapped("."));
    ASSERT_TRUE(open_menu_by_click(3));
    tk::call({menu(), "invoke", 0});
    EXPECT_TRUE(wait_until([] { return mapped("."); }, folio::testing::wait_limit()));

    tk::call({menu(), "invoke", 1});
    // The UI thread handed the restart over and goes on at once: the restart
    // sets its stop flag after the item returned (a restart on the UI thread
    // would have set and cleared it before).
    EXPECT_TRUE(wait_until([&] { return program.app().stop_schedule_thread_flag.is_set(); }));
    EXPECT_TRUE(wait_until([&] { return !program.app().stop_schedule_thread_flag.is_set(); }));
    // The new schedule thread's first line.
    EXPECT_TRUE(wait_until([&] { return log.count(kScheduleStarted) >= 2; }, folio::testing::wait_limit()));
  }));
  const std::string out = log.text();
  EXPECT_EQ(count(out, kScheduleStarted), 2u) << out;
}

TEST_F(XembedTray, WithoutATrayTheIconWaitsAndDocksWhenOneComes) {
  MainWindowRun program({"--debug-mode"});
  ASSERT_TRUE(program.run([&] {
    ASSERT_TRUE(wait_until([] { return !icon().empty(); }, folio::testing::wait_limit()));
    EXPECT_FALSE(docked());
    EXPECT_EQ(menu_labels(), kDebugMenu);
    SystemTray tray;
    EXPECT_TRUE(wait_until(docked, folio::testing::wait_limit()));
  }));
}

}  // namespace
}  // namespace folio
