// The built program on the screens of laptops (1366 x 768, 1024 x 768) under
// openbox, which keeps windows inside the screen's work area: every function
// button and the whole tool bar lie on the screen, inside the main window, none
// over another, and answer a real click, as the window manager first placed
// the window and after the user resized and maximised it; the window keeps
// the size that fits the screen as it is hidden and shown again, and every
// other window of the program fits the work area too, also without a window
// manager. On a screen that holds the whole window, the window keeps its full
// layout. Each screen is a test's own, which takes no other test's display.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/config_files.h"
#include "support/desktop.h"
#include "support/own_screen.h"
#include "support/program_run.h"
#include "support/run_capture.h"
#include "support/status_notifier_host.h"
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
  OwnScreen::Manager manager = OwnScreen::Manager::openbox;
};
void PrintTo(const ScreenSize& size, std::ostream* out) { *out << size.name; }

// The program on a screen of its own: the screen with openbox, a toolkit on
// it that drives the program through Tk's send, and a program folder.
class OnScreen {
 public:
  explicit OnScreen(const ScreenSize& size) : screen_(size.width, size.height, size.manager) {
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
  void fitted_size_checks();
  void every_window_checks();

 private:
  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args = {}) {
    auto run = std::make_unique<ProgramRun>(folder_->exe(), args);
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

  // The mapped toplevel titled `title`, or empty: a window of the main
  // window's, or a dialog of one of those (a window's dialogs are its
  // children).
  std::string shown_window(const std::string& title) const {
    for (const std::string& child : children_of(".")) {
      if (send({"winfo", "toplevel", child}) != child || send({"winfo", "ismapped", child}) != "1") continue;
      if (send({"wm", "title", child}) == title) return child;
      for (const std::string& dialog : children_of(child)) {
        if (send({"winfo", "toplevel", dialog}) == dialog && send({"winfo", "ismapped", dialog}) == "1" &&
            send({"wm", "title", dialog}) == title) {
          return dialog;
        }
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
  unsigned long managed_window(const std::string& toplevel) const {
    return screen_.managed_window_of(std::stoul(send({"winfo", "id", toplevel}), nullptr, 16));
  }
  unsigned long managed_main_window() const { return managed_window("."); }
  bool with_window_manager() const { return screen_.window_manager_installed(); }

  // True once the toplevel is on the screen: mapped, and taken on by the
  // window manager where one runs.
  bool on_the_screen(const std::string& toplevel) const {
    return send({"winfo", "ismapped", toplevel}) == "1" && (!with_window_manager() || managed_window(toplevel) != 0);
  }
  // The toplevel titled `title` once it is on the screen; empty when none came.
  std::string wait_window(const std::string& title) const {
    std::string found;
    wait_until(
        [&] {
          found = shown_window(title);
          return !found.empty() && on_the_screen(found);
        },
        wait_limit());
    return found;
  }
  // The box of `owner` (a box is a child of the window it belongs to) titled
  // `title`, once it is on the screen; its path, or empty.
  std::string wait_box_of(const std::string& owner, const std::string& title) const {
    std::string found;
    wait_until(
        [&] {
          for (const std::string& child : children_of(owner)) {
            if (send({"winfo", "toplevel", child}) == child && send({"winfo", "exists", child + ".msg"}) == "1" &&
                send({"winfo", "ismapped", child}) == "1" && send({"wm", "title", child}) == title) {
              found = child;
            }
          }
          return !found.empty();
        },
        wait_limit());
    return found;
  }
  // Presses a themed button (a canvas) as the pointer does.
  void press_themed(const std::string& button) const {
    for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"}) {
      send({"event", "generate", button, event, "-x", "20", "-y", "20"});
    }
  }
  // The widgets under `toplevel` that belong to it (the toplevels under it
  // left out), in creation order, depth first.
  std::vector<std::string> widgets_of(const std::string& toplevel) const {
    std::vector<std::string> out;
    std::vector<std::string> stack = children_of(toplevel);
    while (!stack.empty()) {
      const std::string widget = stack.front();
      stack.erase(stack.begin());
      if (send({"winfo", "toplevel", widget}) != toplevel) continue;
      out.push_back(widget);
      const std::vector<std::string> below = children_of(widget);
      stack.insert(stack.begin(), below.begin(), below.end());
    }
    return out;
  }
  // The button of `toplevel` whose text is `text`.
  std::string button_of(const std::string& toplevel, const std::string& text) const {
    for (const std::string& widget : widgets_of(toplevel)) {
      if (send({"winfo", "class", widget}) == "Button" && send({widget, "cget", "-text"}) == text) return widget;
    }
    return {};
  }
  std::string first_of_class(const std::string& toplevel, const std::string& kind) const {
    for (const std::string& widget : widgets_of(toplevel)) {
      if (send({"winfo", "class", widget}) == kind) return widget;
    }
    return {};
  }

  // Empty when the toplevel, its frame and every widget it places lie wholly
  // on the screen's work area, every widget inside the window, and no
  // button, check box or entry is cut (lists and texts may give way); else
  // what does not.
  std::string misplaced_in(const std::string& toplevel) const {
    std::ostringstream out;
    const Area work = screen_.work_area();
    const Area window = area_of(toplevel);
    const auto box = [](const Area& a) {
      return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
             std::to_string(a.y);
    };
    if (!work.holds(window)) out << "the window at " << box(window) << "; ";
    if (with_window_manager()) {
      const Area frame = screen_.frame_of(managed_window(toplevel));
      if (!work.holds(frame)) out << "its frame at " << box(frame) << "; ";
    }
    for (const std::string& widget : widgets_of(toplevel)) {
      const std::string kind = send({"winfo", "class", widget});
      if (kind == "Frame" || kind == "TFrame" || send({"winfo", "manager", widget}).empty()) continue;
      const Area a = area_of(widget);
      if (!work.holds(a) || !window.holds(a) || send({"winfo", "viewable", widget}) != "1") {
        out << kind << " " << widget << " at " << box(a) << "; ";
        continue;
      }
      static const std::vector<std::string> kept_whole = {"Button", "Checkbutton", "Radiobutton",
                                                          "Entry",  "TCombobox",   "Menubutton"};
      if (std::find(kept_whole.begin(), kept_whole.end(), kind) != kept_whole.end() &&
          (a.width < number({"winfo", "reqwidth", widget}) || a.height < number({"winfo", "reqheight", widget}))) {
        out << kind << " " << widget << " cut to " << box(a) << "; ";
      }
    }
    if (!out.str().empty()) out << "work area " << box(work);
    return out.str();
  }
  ::testing::AssertionResult in_reach(const std::string& toplevel) const {
    if (toplevel.empty()) return ::testing::AssertionFailure() << "no window";
    std::string last;
    if (wait_until([&] { return (last = misplaced_in(toplevel)).empty(); }, wait_limit())) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << send({"wm", "title", toplevel}) << ": " << last;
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
          // The child of a death test prints no results: its failures are
          // gathered here and written to standard error, which the parent
          // shows when the child fails.
          ::testing::TestPartResultArray failures;
          {
            const ::testing::ScopedFakeTestPartResultReporter gather(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
            OnScreen on_screen(GetParam());
            if (on_screen.running()) {
              (on_screen.*checks)();
            } else {
              ADD_FAILURE() << "no screen of " << GetParam().name;
            }
          }
          int status = 0;
          for (int i = 0; i < failures.size(); ++i) {
            const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
            if (!failure.failed()) continue;
            status = 1;
            std::fprintf(stderr, "%s:%d: Failure\n%s\n", failure.file_name() ? failure.file_name() : "unknown file",
                         failure.line_number(), failure.message());
          }
          std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
  }
};

class LaptopScreenE2E : public ScreenE2E {};
class LaptopWindowsE2E : public ScreenE2E {};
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

// The main window takes the size that the screen's work area holds, and
// keeps it for its whole life: hidden by its close box and shown again by
// the tray's "打開視窗" or a second start, over and over, after the tray
// restarted the schedules and the settings window changed the wallpaper. A
// panel that takes room from the work area meanwhile: the window comes back
// within what is left, and no larger than it was when the panel has gone.
void OnScreen::fitted_size_checks() {
  folio::testing::PrivateSessionBus bus;
  folio::testing::TestWatcher watcher(bus);
  auto run = start();
  ASSERT_TRUE(driver_);
  const auto service = watcher.wait_registration(1, wait_limit());
  ASSERT_TRUE(service) << run->err();
  const auto item = [&](const std::string& label) {
    for (const auto& entry : watcher.menu(*service)) {
      if (entry.label == label) return entry.id;
    }
    ADD_FAILURE() << "no tray item " << label;
    return -1;
  };
  const int show_item = item("打開視窗");
  const int restart_item = item("重新啟動排程");
  // The close box hides the window once the background program runs.
  ASSERT_TRUE(wait_until(
      [&] { return on_the_screen(".") && !send({"wm", "protocol", ".", "WM_DELETE_WINDOW"}).empty(); },
      wait_limit()));
  ASSERT_TRUE(all_reachable());
  const auto frame_within_work_area = [&] {
    return wait_until([&] { return screen_.work_area().holds(screen_.frame_of(managed_main_window())); },
                      wait_limit());
  };
  EXPECT_TRUE(frame_within_work_area());
  const Area fitted = area_of(".");
  const auto size_of = [](const Area& a) { return std::to_string(a.width) + "x" + std::to_string(a.height); };

  // Hides the window with its close box and shows it again, by the tray or
  // by a second start.
  enum class Show { tray, second_start };
  const auto hide_and_show = [&](Show how) {
    screen_.close_by_window_manager(managed_main_window());
    ASSERT_TRUE(wait_until([&] { return send({"winfo", "ismapped", "."}) == "0"; }, wait_limit()));
    if (how == Show::tray) {
      EXPECT_EQ(watcher.click(*service, show_item), "");
    } else {
      ProgramRun second(folder_->exe(), {});
      EXPECT_EQ(second.wait(wait_limit()), 0);
      EXPECT_EQ(second.out(), "來自萬卷鏈路的回應: Show window success!\n");
    }
    ASSERT_TRUE(wait_until([&] { return on_the_screen("."); }, wait_limit()));
  };

  const Show rounds[] = {Show::tray, Show::second_start, Show::tray, Show::second_start};
  for (const Show how : rounds) {
    SCOPED_TRACE(how == Show::tray ? "shown by the tray" : "shown by a second start");
    hide_and_show(how);
    EXPECT_TRUE(all_reachable());
    EXPECT_TRUE(frame_within_work_area());
    EXPECT_EQ(size_of(area_of(".")), size_of(fitted));
  }

  {
    SCOPED_TRACE("after the tray restarted the schedules");
    const std::string started = "開始監控排程";
    const auto starts = [&] {
      std::size_t count = 0;
      const std::string out = run->out();
      for (auto at = out.find(started); at != std::string::npos; at = out.find(started, at + 1)) ++count;
      return count;
    };
    const std::size_t before = starts();
    EXPECT_EQ(watcher.click(*service, restart_item), "");
    EXPECT_TRUE(wait_until([&] { return starts() > before; }, wait_limit())) << run->out();
    EXPECT_EQ(size_of(area_of(".")), size_of(fitted));
    hide_and_show(Show::tray);
    EXPECT_TRUE(all_reachable());
    EXPECT_EQ(size_of(area_of(".")), size_of(fitted));
  }

  {
    SCOPED_TRACE("after the wallpaper changed");
    press_themed(tool_bar_buttons().at(1));
    const std::string settings = wait_window("設定");
    ASSERT_FALSE(settings.empty());
    // The file dialog waits for its answer: the button is pressed from the
    // program's own event loop.
    send({"after", "0", button_of(settings, "更換背景圖片"), "invoke"});
    const std::string dialog = settings + ".__tk_filedialog";
    ASSERT_TRUE(wait_until([&] { return send({"winfo", "exists", dialog}) == "1" && on_the_screen(dialog); },
                           wait_limit()));
    const std::string picture = (folder_->assets() / "beach_ball.png").string();
    send({dialog + ".contents.f2.ent", "delete", "0", "end"});
    send({dialog + ".contents.f2.ent", "insert", "0", picture});
    send({"after", "0", dialog + ".contents.f2.ok", "invoke"});
    // Tk keeps its dialog, withdrawn, for the next time.
    ASSERT_TRUE(wait_until([&] { return send({"winfo", "ismapped", dialog}) == "0"; }, wait_limit()));
    // The news, from the settings window, then the advice that follows it,
    // from the main window.
    for (const auto& [owner, text] : std::vector<std::pair<std::string, std::string>>{
             {settings, "背景圖片更換成功!"}, {".", ""}}) {
      const std::string box = wait_box_of(owner, "資訊");
      ASSERT_FALSE(box.empty()) << "no box of " << owner << " for " << picture << "\n" << run->out() << run->err();
      if (!text.empty()) {
        EXPECT_EQ(send({box + ".msg", "cget", "-text"}), text);
      }
      send({box + ".ok", "invoke"});
      ASSERT_TRUE(wait_until([&] { return send({"winfo", "exists", box}) == "0"; }, wait_limit()));
    }
    EXPECT_NE(folio::testing::read_bytes(folder_->dir() / "config.ini").find(picture), std::string::npos);
    send({"destroy", settings});
    EXPECT_EQ(size_of(area_of(".")), size_of(fitted));
    hide_and_show(Show::second_start);
    EXPECT_TRUE(all_reachable());
    EXPECT_EQ(size_of(area_of(".")), size_of(fitted));
  }

  {
    SCOPED_TRACE("with a panel along the bottom of the screen");
    const Area whole = screen_.work_area();
    screen_.set_bottom_panel(40);
    ASSERT_TRUE(wait_until([&] { return screen_.work_area().height == whole.height - 40; }, wait_limit()));
    hide_and_show(Show::tray);
    EXPECT_TRUE(frame_within_work_area());
    EXPECT_TRUE(all_reachable());
    const Area beside_the_panel = area_of(".");
    EXPECT_LE(beside_the_panel.height, fitted.height - 40);

    SCOPED_TRACE("once the panel has gone");
    screen_.set_bottom_panel(0);
    ASSERT_TRUE(wait_until([&] { return screen_.work_area().height == whole.height; }, wait_limit()));
    hide_and_show(Show::second_start);
    EXPECT_TRUE(frame_within_work_area());
    EXPECT_TRUE(all_reachable());
    EXPECT_LE(area_of(".").width, fitted.width);
    EXPECT_LE(area_of(".").height, fitted.height);
  }

  send({"destroy", "."});
  EXPECT_EQ(run->wait(wait_limit()), 0) << run->err();
}

// Every window of the program fits the screen's work area with every
// control in reach, its lists giving way where the window is cut: the
// debug window of a debug run, the windows of the function buttons and of
// the tool bar, the about window's links and the rename dialog.
void OnScreen::every_window_checks() {
  // A book, for the picker's list and the rename dialog.
  folio::testing::write_bytes(folder_->dir() / "config.ini", "Add>{書}~{/bin/true}\r\n");
  auto run = start({"--debug-mode"});
  ASSERT_TRUE(driver_);
  ASSERT_TRUE(wait_until([&] { return on_the_screen("."); }, wait_limit()));
  EXPECT_TRUE(all_reachable());
  EXPECT_TRUE(in_reach(wait_window("Debug Window")));

  const std::vector<std::pair<int, std::string>> functions = {
      {0, "OpenBook"}, {1, "管理書籍"}, {2, "FSU 快速搜索"}, {4, "緩存"}, {5, "排程編輯器"}};
  for (const auto& [index, title] : functions) {
    SCOPED_TRACE(title);
    press_themed(function_buttons().at(static_cast<std::size_t>(index)));
    EXPECT_TRUE(in_reach(wait_window(title)));
  }
  for (const auto& [index, title] : std::vector<std::pair<int, std::string>>{{1, "設定"}, {0, "關於"}}) {
    SCOPED_TRACE(title);
    press_themed(tool_bar_buttons().at(static_cast<std::size_t>(index)));
    EXPECT_TRUE(in_reach(wait_window(title)));
  }
  {
    SCOPED_TRACE("更多連結");
    const std::string about = shown_window("關於");
    std::string more;
    for (const std::string& widget : widgets_of(about)) {
      if (widget.find("themedbutton") != std::string::npos) more = widget;
    }
    ASSERT_FALSE(more.empty());
    press_themed(more);
    EXPECT_TRUE(in_reach(wait_window("更多連結")));
  }
  {
    SCOPED_TRACE("修改書籍名稱");
    const std::string books = shown_window("管理書籍");
    const std::string list = first_of_class(books, "Listbox");
    send({list, "selection", "set", "0"});
    // The dialog waits for its answer: the button is pressed from the
    // program's own event loop.
    send({"after", "0", button_of(books, "更改名稱"), "invoke"});
    const std::string dialog = wait_window("修改書籍名稱");
    EXPECT_TRUE(in_reach(dialog));
    ASSERT_FALSE(dialog.empty());
    send({"event", "generate", dialog, "<Escape>"});
    const auto box = driver_->wait_box("錯誤");
    ASSERT_TRUE(box);
    driver_->press(*box, "ok");
  }

  send({"destroy", "."});
  EXPECT_EQ(run->wait(wait_limit()), 0) << run->err();
}

TEST_P(LaptopScreenE2E, EveryButtonAndTheWholeToolBarStayOnTheScreenAndAnswerClicks) {
  in_a_process_of_its_own(&OnScreen::laptop_checks);
}

TEST_P(LaptopScreenE2E, TheWindowKeepsTheSizeThatFitsTheScreenForItsWholeLife) {
  in_a_process_of_its_own(&OnScreen::fitted_size_checks);
}

TEST_P(LaptopWindowsE2E, EveryWindowFitsTheWorkAreaWithEveryControlInReach) {
  in_a_process_of_its_own(&OnScreen::every_window_checks);
}

TEST_P(LargeScreenE2E, TheWindowKeepsItsFullLayout) { in_a_process_of_its_own(&OnScreen::large_checks); }

const auto kScreenName = [](const ::testing::TestParamInfo<ScreenSize>& info) { return "Screen" + info.param.name; };

INSTANTIATE_TEST_SUITE_P(Laptops, LaptopScreenE2E,
                         ::testing::Values(ScreenSize{"1366x768", 1366, 768}, ScreenSize{"1024x768", 1024, 768}),
                         kScreenName);
INSTANTIATE_TEST_SUITE_P(Laptops, LaptopWindowsE2E,
                         ::testing::Values(ScreenSize{"1366x768", 1366, 768},
                                           ScreenSize{"1366x768WithoutAWindowManager", 1366, 768, OwnScreen::Manager::none},
                                           ScreenSize{"1024x768", 1024, 768},
                                           ScreenSize{"1024x768WithoutAWindowManager", 1024, 768, OwnScreen::Manager::none}),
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
