// The built program's tray, used as a person does: "退出" ends the program
// with status 0 while feature windows are open, from a status notifier host
// and from an XEmbed tray.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/desktop.h"
#include "support/program_run.h"
#include "support/status_notifier_host.h"
#include "support/system_tray.h"
#include "support/waits.h"
#include "tk/host.h"

namespace fs = std::filesystem;
using folio::testing::NoSessionBus;
using folio::testing::PrivateSessionBus;
using folio::testing::ProgramFolder;
using folio::testing::ProgramRun;
using folio::testing::SystemTray;
using folio::testing::TestWatcher;
using folio::testing::TkDriver;
using folio::testing::wait_until;

namespace {

// Starts the program as a process of its own and looks into it through driver_, which sends Tk
// commands to it and returns the answers as text. start() has to run first, because children(),
// toplevels() and open_book_management() all go through driver_.
class TrayE2E : public folio::testing::ProgramTest {
 protected:

  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args) {
    auto run = std::make_unique<ProgramRun>(folder_->exe(), args);
    driver_ = TkDriver::attach(run->pid());
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. The
    // program's own output is added to explain a failed attach.
    EXPECT_TRUE(driver_) << run->out() << run->err();
    return run;
  }

  std::vector<std::string> children(const std::string& parent) const {
    std::vector<std::string> found;
    // The answer is a Tcl list in text form, so it is split by Tcl's list rules and not at blanks.
    for (const auto& child : folio::tk::Obj(driver_->send({"winfo", "children", parent})).to_list()) {
      found.push_back(child.str());
    }
    return found;
  }

  // Presses the main window's "管理書籍" button (the second function button),
  // which opens the book-management window; true once it shows.
  bool open_book_management() const {
    const std::string canvas = driver_->send({"grid", "slaves", ".", "-row", "0", "-column", "0"});
    const std::string button = children(canvas).at(1);
    // Taken before the press, so that the new window is recognised by the difference and windows
    // already open do not count.
    const auto before = toplevels();
    // Sends the whole sequence a pointer would cause, at one point inside the button, for bindings
    // that act on a release only after an entry and a press.
    driver_->send({"event", "generate", button, "<Enter>", "-x", "40", "-y", "40"});
    driver_->send({"event", "generate", button, "<ButtonPress-1>", "-x", "40", "-y", "40"});
    driver_->send({"event", "generate", button, "<ButtonRelease-1>", "-x", "40", "-y", "40"});
    std::vector<std::string> after;
    wait_until([&] {
      after = toplevels();
      return after.size() > before.size();
    }, folio::testing::wait_limit());
    // Exactly one more window is success. With one open before, two give true; a time-out leaves
    // one and gives false, and so do three.
    return after.size() == before.size() + 1;
  }

  // A child of "." counts when it is its own toplevel and is mapped, which leaves out ordinary
  // widgets and withdrawn windows. The main window "." is not in the result, as it is not its own
  // child.
  std::vector<std::string> toplevels() const {
    std::vector<std::string> found;
    for (const auto& child : children(".")) {
      if (driver_->send({"winfo", "toplevel", child}) == child && driver_->send({"winfo", "ismapped", child}) == "1") {
        found.push_back(child);
      }
    }
    return found;
  }

};

TEST_F(TrayE2E, QuitFromTheStatusNotifierMenuEndsTheProgramWithZeroWhileFeatureWindowsAreOpen) {
  // The bus and the watcher are set up before the program starts, so that its registration finds
  // them. Being declared earlier, they also outlive `run`.
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  auto run = start({"--debug-mode"});
  const auto service = watcher.wait_registration(1, folio::testing::wait_limit());
  ASSERT_TRUE(service) << run->err();
  std::vector<std::string> labels;
  for (const auto& entry : watcher.menu(*service)) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"打開視窗", "重新啟動排程", "退出", "打開除錯視窗"}));

  // The debug window and the book-management window are open.
  EXPECT_EQ(toplevels().size(), 1u);
  EXPECT_TRUE(open_book_management());

  // Entries are clicked by their number counted from 1, so 3 is "退出", the third label checked
  // above.
  EXPECT_EQ(watcher.click(*service, 3), "");
  EXPECT_EQ(run->wait(folio::testing::wait_limit()), 0) << run->err();
  EXPECT_TRUE(wait_until([&] { return !bus.has_owner(*service); }, folio::testing::wait_limit()));
}

TEST_F(TrayE2E, QuitFromTheXembedTrayMenuEndsTheProgramWithZeroWhileAFeatureWindowIsOpen) {
  NoSessionBus no_bus;
  SystemTray tray;
  auto run = start({});
  std::string icon;
  std::string menu;
  // Being docked is not enough: the tray's window must also have grown past 20 pixels, which shows
  // that it has made room for the icon. The ids of icon and menu are collected on the way for the
  // steps below.
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& child : children(".")) {
          const std::string kind = driver_->send({"winfo", "class", child});
          if (kind == "TrayIcon") icon = child;
          if (kind == "Menu") menu = child;
        }
        return !icon.empty() && driver_->send({icon, "docked"}) == "1" && SystemTray::width() > 20;
      },
      folio::testing::wait_limit()))
      << run->err();
  EXPECT_TRUE(open_book_management());

  // A click on the icon opens the menu; a click on "退出" chooses it.
  const auto box = folio::tk::Obj(driver_->send({icon, "bbox"})).to_list();
  // The box holds left, top, right and bottom in screen coordinates, so the middle is half the sum
  // of opposite edges: 100 and 124 give 112.
  const int x = (box[0].to_int() + box[2].to_int()) / 2;
  const int y = (box[1].to_int() + box[3].to_int()) / 2;
  folio::testing::run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "3"});
  ASSERT_TRUE(wait_until(
      [&] {
        return driver_->send({"winfo", "ismapped", menu}) == "1";
      },
      folio::testing::wait_limit()));
  // Tk counts menu entries from 0, so index 2 is the third entry. Its label is checked before its
  // position is used for the click.
  EXPECT_EQ(driver_->send({menu, "entrycget", "2", "-label"}), "退出");
  // Screen position of the entry: the menu's corner, plus the entry's top within the menu, plus a
  // few pixels to land inside it.
  const int item_x = std::stoi(driver_->send({"winfo", "rootx", menu})) + 20;
  const int item_y = std::stoi(driver_->send({"winfo", "rooty", menu})) +
                     std::stoi(driver_->send({menu, "yposition", "2"})) + 8;
  // The pointer moves in a step of its own, because a Tk menu makes an entry active on motion and
  // a click then invokes the active one.
  folio::testing::run_tool({"xdotool", "mousemove", std::to_string(item_x), std::to_string(item_y)});
  folio::testing::run_tool({"xdotool", "click", "1"});
  EXPECT_EQ(run->wait(folio::testing::wait_limit()), 0) << run->err();
  // Moves the pointer away from where the menu was, so that it does not rest there when a later
  // test opens windows on the same display.
  folio::testing::run_tool({"xdotool", "mousemove", "960", "540"});
}

}  // namespace
