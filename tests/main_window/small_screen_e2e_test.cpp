// The built program on the screens of laptops (1366 x 768, 1024 x 768) under
// openbox, which keeps windows inside the screen's work area: every function
// button and the whole tool bar lie on the screen, inside the main window, none
// over another, and answer a real click, as the window manager first placed
// the window and after the user resized and maximised it. On a screen that
// holds the whole window, the window keeps its full layout. Each screen is a
// test's own, which takes no other test's display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/desktop.h"
#include "support/own_screen.h"
#include "support/program_run.h"
#include "support/run_capture.h"
#include "support/waits.h"
#include "tk/host.h"

namespace {

using folio::testing::OwnScreen;
using folio::testing::ProgramRun;
using folio::testing::wait_limit;
using folio::testing::wait_until;
using Area = OwnScreen::Area;

struct ScreenSize {
  std::string name;
  int width;
  int height;
};
void PrintTo(const ScreenSize& size, std::ostream* out) { *out << size.name; }

// The program on a screen of its own: the screen with openbox, a toolkit on
// it that drives the program through Tk's send, and a program folder.
class OnScreen {
 public:
  explicit OnScreen(const ScreenSize& size) : screen_(size.width, size.height) {
    if (!screen_.running()) return;
    folio::tk::init("folioware-e2e");
    folio::tk::call({"tk", "appname", "e2e-driver"});
    folder_ = std::make_unique<folio::testing::ProgramFolder>();
    std::filesystem::copy_file(std::filesystem::path(FOLIOWARE_BINARY_DIR) / "build" / "assets_info.json",
                               folder_->store(), std::filesystem::copy_options::overwrite_existing);
  }
  ~OnScreen() {
    if (!screen_.running()) return;
    folder_.reset();
    folio::tk::shutdown();
  }
  bool running() const { return screen_.running(); }

  void laptop_checks();
  void large_checks();

 private:
  std::unique_ptr<ProgramRun> start() {
    auto run = std::make_unique<ProgramRun>(folder_->exe(), std::vector<std::string>{});
    driver_ = folio::testing::TkDriver::attach(run->pid(), wait_limit());
    EXPECT_TRUE(driver_) << run->out() << run->err();
    return run;
  }
  std::string send(const std::vector<std::string>& words) const { return driver_->send(words); }
  int number(const std::vector<std::string>& words) const { return std::stoi(send(words)); }

  // The inside of a widget on the screen.
  Area area_of(const std::string& path) const {
    return {number({"winfo", "rootx", path}), number({"winfo", "rooty", path}), number({"winfo", "width", path}),
            number({"winfo", "height", path})};
  }
  std::vector<std::string> children_of(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& child : folio::tk::Obj(send({"winfo", "children", path})).to_list()) out.push_back(child.str());
    return out;
  }
  std::string grid_row(int row) const { return send({"grid", "slaves", ".", "-row", std::to_string(row)}); }
  std::vector<std::string> function_buttons() const { return children_of(grid_row(0)); }
  // In creation order: about, settings, refresh, quit.
  std::vector<std::string> tool_bar_buttons() const { return children_of(grid_row(1)); }

  // Empty when every button lies wholly on the screen's work area and inside
  // the main window, and no function button covers another; else what does
  // not.
  std::string misplaced() const {
    std::ostringstream out;
    const Area work = screen_.work_area();
    const Area window = area_of(".");
    std::vector<std::string> buttons = function_buttons();
    const std::vector<std::string> tools = tool_bar_buttons();
    if (buttons.size() != 6 || tools.size() != 4)
      out << buttons.size() << " function and " << tools.size() << " tool-bar buttons; ";
    buttons.insert(buttons.end(), tools.begin(), tools.end());
    for (const std::string& button : buttons) {
      const Area a = area_of(button);
      if (!work.holds(a) || !window.holds(a) || send({"winfo", "viewable", button}) != "1") {
        out << button << " at " << a.width << "x" << a.height << "+" << a.x << "+" << a.y << "; ";
      }
    }
    const std::vector<std::string> functions = function_buttons();
    for (std::size_t i = 0; i < functions.size(); ++i) {
      for (std::size_t j = i + 1; j < functions.size(); ++j) {
        const Area a = area_of(functions[i]);
        const Area b = area_of(functions[j]);
        if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) {
          out << functions[i] << " and " << functions[j] << " overlap; ";
        }
      }
    }
    if (!out.str().empty()) {
      out << "main window " << window.width << "x" << window.height << "+" << window.x << "+" << window.y
          << ", work area " << work.width << "x" << work.height << "+" << work.x << "+" << work.y;
    }
    return out.str();
  }
  ::testing::AssertionResult all_reachable() const {
    std::string last;
    if (wait_until([&] { return (last = misplaced()).empty(); }, wait_limit())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << last;
  }

  // The mapped toplevel titled `title`, or empty.
  std::string shown_window(const std::string& title) const {
    for (const std::string& child : children_of(".")) {
      if (send({"winfo", "toplevel", child}) == child && send({"winfo", "ismapped", child}) == "1" &&
          send({"wm", "title", child}) == title) {
        return child;
      }
    }
    return {};
  }
  // Clicks the middle of `button` through XTEST; true when the window titled
  // `title` came, which is then closed again.
  ::testing::AssertionResult click_opens(const std::string& button, const std::string& title) const {
    const Area a = area_of(button);
    screen_.click(a.x + a.width / 2, a.y + a.height / 2);
    std::string window;
    if (!wait_until([&] { return !(window = shown_window(title)).empty(); }, wait_limit())) {
      return ::testing::AssertionFailure() << "no window \"" << title << "\" after a click on " << button;
    }
    send({"destroy", window});
    return ::testing::AssertionSuccess();
  }
  unsigned long managed_main_window() const {
    return screen_.managed_window_of(std::stoul(send({"winfo", "id", "."}), nullptr, 16));
  }

  OwnScreen screen_;
  std::unique_ptr<folio::testing::ProgramFolder> folder_;
  std::optional<folio::testing::TkDriver> driver_;
};

// Each test runs on a screen of its own in a child process started afresh: a
// process's toolkit keeps the displays it has opened, and a screen of a test
// comes and goes with the test. The test fails with what failed in the child.
class ScreenE2E : public ::testing::TestWithParam<ScreenSize> {
 protected:
  void SetUp() override {
    if (folio::testing::run_tool({"sh", "-c", "command -v openbox >/dev/null"}) != 0) {
      GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    }
  }
  void in_a_process_of_its_own(void (OnScreen::*checks)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          int status = 1;
          {
            OnScreen on_screen(GetParam());
            if (on_screen.running()) {
              (on_screen.*checks)();
              status = ::testing::Test::HasFailure() ? 1 : 0;
            } else {
              ADD_FAILURE() << "no screen of " << GetParam().name << " with openbox";
            }
          }
          std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
  }
};

class LaptopScreenE2E : public ScreenE2E {};
class LargeScreenE2E : public ScreenE2E {};

void OnScreen::laptop_checks() {
  auto run = start();
  ASSERT_TRUE(driver_);
  ASSERT_TRUE(wait_until(
      [&] {
        return send({"winfo", "ismapped", "."}) == "1" && managed_main_window() != 0;
      },
      wait_limit()));
  // Where the window manager put the window.
  ASSERT_TRUE(all_reachable());
  EXPECT_TRUE(click_opens(tool_bar_buttons().at(1), "設定"));
  EXPECT_TRUE(click_opens(tool_bar_buttons().at(0), "關於"));

  // The user makes the window smaller.
  const Area work = screen_.work_area();
  const Area before = area_of(".");
  screen_.resize_by_window_manager(managed_main_window(), work.width * 3 / 4, work.height * 3 / 4);
  ASSERT_TRUE(wait_until([&] { return area_of(".").width < before.width; }, wait_limit()));
  EXPECT_TRUE(all_reachable());
  EXPECT_TRUE(click_opens(tool_bar_buttons().at(1), "設定"));

  // And maximises it.
  const Area smaller = area_of(".");
  screen_.maximize_by_window_manager(managed_main_window());
  ASSERT_TRUE(wait_until([&] { return area_of(".").width > smaller.width; }, wait_limit()));
  EXPECT_TRUE(all_reachable());
  EXPECT_TRUE(click_opens(tool_bar_buttons().at(0), "關於"));

  // The quit button ends the program.
  const Area quit = area_of(tool_bar_buttons().at(3));
  screen_.click(quit.x + quit.width / 2, quit.y + quit.height / 2);
  EXPECT_EQ(run->wait(wait_limit()), 0) << run->err();
}

// A screen whose work area holds the window and openbox's frame (2 pixels
// across, 25 down), down to the last pixel.
void OnScreen::large_checks() {
  auto run = start();
  ASSERT_TRUE(driver_);
  ASSERT_TRUE(wait_until(
      [&] {
        return send({"winfo", "ismapped", "."}) == "1" && managed_main_window() != 0;
      },
      wait_limit()));
  EXPECT_TRUE(all_reachable());
  const auto size_of = [&](const std::string& path) {
    return send({"winfo", "width", path}) + "x" + send({"winfo", "height", path});
  };
  EXPECT_EQ(size_of("."), "1280x800");
  EXPECT_EQ(size_of(grid_row(0)), "1280x750");
  EXPECT_EQ(size_of(grid_row(1)), "1280x50");
  const auto minsize = [&](const char* what, int index) {
    const auto words = folio::tk::Obj(send({"grid", what, ".", std::to_string(index)})).to_list();
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
      if (words[i].str() == "-minsize") return words[i + 1].str();
    }
    return std::string();
  };
  EXPECT_EQ(minsize("rowconfigure", 0), "750");
  EXPECT_EQ(minsize("rowconfigure", 1), "50");
  EXPECT_EQ(minsize("columnconfigure", 0), "1280");
  send({"destroy", "."});
  EXPECT_EQ(run->wait(wait_limit()), 0) << run->err();
}

TEST_P(LaptopScreenE2E, EveryButtonAndTheWholeToolBarStayOnTheScreenAndAnswerClicks) {
  in_a_process_of_its_own(&OnScreen::laptop_checks);
}

TEST_P(LargeScreenE2E, TheWindowKeepsItsFullLayout) { in_a_process_of_its_own(&OnScreen::large_checks); }

const auto kScreenName = [](const ::testing::TestParamInfo<ScreenSize>& info) { return "Screen" + info.param.name; };

INSTANTIATE_TEST_SUITE_P(Laptops, LaptopScreenE2E,
                         ::testing::Values(ScreenSize{"1366x768", 1366, 768}, ScreenSize{"1024x768", 1024, 768}),
                         kScreenName);
INSTANTIATE_TEST_SUITE_P(Large, LargeScreenE2E,
                         ::testing::Values(ScreenSize{"1920x1080", 1920, 1080}, ScreenSize{"1282x825", 1282, 825}),
                         kScreenName);

// The paths of the sockets that process `pid` listens on, an abstract one
// with "@" before it, as the kernel lists those of this process's network
// namespace.
std::vector<std::string> listening_paths(pid_t pid) {
  std::vector<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with("socket:[")) inodes.push_back(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> paths;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    // Num RefCount Protocol Flags Type St Inode Path; flag 00010000: listening.
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
    if (flags == "00010000" && std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) paths.push_back(path);
  }
  return paths;
}

// A screen of a test's own is reached by the test's process and the programs
// it starts through an abstract socket of the process's network namespace,
// and its server makes no socket file in /tmp/.X11-unix. There it would take
// over the file of a server outside that has the same number (display 0 when
// the test process has a namespace of its own), which test processes reach
// only through that file, and remove it when it ends.
TEST(OwnScreenE2E, ItsServerListensInThisProcesssNetworkNamespaceAloneAndMakesNoSocketFile) {
  if (folio::testing::run_tool({"sh", "-c", "command -v openbox >/dev/null"}) != 0) {
    GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
  }
  const char* display_before = std::getenv("DISPLAY");
  const std::string before = display_before ? display_before : "";
  {
    OwnScreen screen(800, 600);
    ASSERT_TRUE(screen.running());
    const std::string number = screen.display_name().substr(1);
    EXPECT_EQ(listening_paths(screen.server()), std::vector<std::string>{"@/tmp/.X11-unix/X" + number});
    // A program this process starts reaches the screen by its name.
    EXPECT_EQ(folio::testing::run_capture({"xdotool", "getdisplaygeometry"}).out, "800 600\n");
  }
  const char* display_after = std::getenv("DISPLAY");
  EXPECT_EQ(display_after ? display_after : "", before);
}

}  // namespace
