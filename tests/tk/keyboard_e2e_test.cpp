// The keyboard in the built program's dialogs on a laptop's screen (1366 x
// 768), under openbox and on a bare screen, driven as a user drives it:
// real clicks and keys through XTEST.
//
// The folder and file choosers that a click opens take typed text and Return
// at once, and their first Tab goes from the entry to its neighbour, as Tk's
// own dialogs do in a plain wish. And when a box or a chooser closes after
// another window of the program came over the window it belongs to (the main
// window, shown again by a second start), the keys go to the window on top,
// not to the one under it.
//
// Each test runs on a screen of its own in a child process started afresh,
// as the small-screen tests do.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/config_files.h"
#include "support/desktop.h"
#include "support/own_screen.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "support/window_manager.h"
#include "tk/host.h"

namespace {

namespace fs = std::filesystem;
using folio::testing::OwnScreen;
using folio::testing::ProgramRun;
using folio::testing::wait_limit;
using folio::testing::wait_until;

struct Desk {
  std::string name;
  OwnScreen::Manager manager;
};
void PrintTo(const Desk& desk, std::ostream* out) { *out << desk.name; }

// The program on a 1366 x 768 screen of its own, with a toolkit here that
// looks into it through Tk's send.
class OnLaptop {
 public:
  explicit OnLaptop(OwnScreen::Manager manager) : screen_(1366, 768, manager), manager_(manager) {
    if (!screen_.running()) return;
    folio::tk::init("folioware-e2e");
    folio::tk::call({"tk", "appname", "e2e-driver"});
    folder_ = std::make_unique<folio::testing::ProgramFolder>();
    fs::copy_file(fs::path(FOLIOWARE_BINARY_DIR) / "build" / "assets_info.json", folder_->store(),
                  fs::copy_options::overwrite_existing);
  }
  ~OnLaptop() {
    if (!screen_.running()) return;
    folder_.reset();
    folio::tk::shutdown();
  }
  bool running() const { return screen_.running(); }

  void choosers_take_the_keys();
  void the_keys_go_to_the_window_on_top();

 private:
  bool with_window_manager() const { return manager_ == OwnScreen::Manager::openbox; }

  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args) {
    auto run = std::make_unique<ProgramRun>(folder_->exe(), args);
    driver_ = folio::testing::TkDriver::attach(run->pid(), wait_limit());
    EXPECT_TRUE(driver_) << run->out() << run->err();
    return run;
  }
  std::string send(const std::vector<std::string>& words) const {
    try {
      return driver_->send(words);
    } catch (const folio::tk::TclError&) {
      return {};  // a window that went meanwhile, an option it has not
    }
  }
  std::vector<std::string> children_of(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& child : folio::tk::Obj(send({"winfo", "children", path})).to_list()) out.push_back(child.str());
    return out;
  }
  // The widget of the toplevel `top` whose text is `text`.
  std::string widget_with_text(const std::string& top, const std::string& text) const {
    for (const std::string& child : children_of(top)) {
      if (send({"winfo", "toplevel", child}) == child) continue;  // a window of its own
      if (send({child, "cget", "-text"}) == text) return child;
      if (std::string found = widget_with_text(child, text); !found.empty()) return found;
    }
    return {};
  }
  // The program's mapped toplevel titled `title`, or empty.
  std::string shown_window(const std::string& title) const {
    for (const std::string& child : children_of(".")) {
      if (send({"winfo", "toplevel", child}) == child && send({"winfo", "ismapped", child}) == "1" &&
          send({"wm", "title", child}) == title) {
        return child;
      }
    }
    return {};
  }
  bool mapped(const std::string& window) const { return send({"winfo", "ismapped", window}) == "1"; }
  // Clicks the middle of `widget` where it stands on the screen.
  void click(const std::string& widget) const {
    ASSERT_FALSE(widget.empty());
    const auto number = [&](const char* what) { return std::stoi(send({"winfo", what, widget})); };
    screen_.click(number("rootx") + number("width") / 2, number("rooty") + number("height") / 2);
  }
  // Opens a window of the main window with a click: a function button of the
  // canvas (grid row 0) or a tool-bar button (row 1), by its index.
  std::string open_from_main_window(int row, std::size_t index, const std::string& title) {
    const auto buttons = children_of(send({"grid", "slaves", ".", "-row", std::to_string(row)}));
    if (buttons.size() <= index) {
      ADD_FAILURE() << "no button " << index << " in row " << row;
      return {};
    }
    click(buttons[index]);
    std::string window;
    EXPECT_TRUE(wait_until([&] { return !(window = shown_window(title)).empty(); }, wait_limit()))
        << "no window \"" << title << "\"";
    return window;
  }
  // The toplevel of the widget that has the program's keyboard focus, or
  // empty when the program has none.
  std::string focused_window() const {
    const std::string focus = send({"focus"});
    return focus.empty() ? std::string() : send({"winfo", "toplevel", focus});
  }
  // The window the window manager manages for a toplevel: Tk's wrapper.
  unsigned long wrapper_of(const std::string& toplevel) const {
    const std::string id = send({"winfo", "id", toplevel});
    return id.empty() ? 0 : screen_.managed_window_of(std::stoul(id, nullptr, 16));
  }
  // True when the keys typed now go to `toplevel`: the X input focus is on
  // it, the program's focus is inside it, and under a window manager it is
  // the active window. (The tests' own connection for these questions opens
  // in this process after the screen has been made, so it is the screen's.)
  bool keys_go_to(const std::string& toplevel) const {
    const unsigned long wrapper = wrapper_of(toplevel);
    if (wrapper == 0 || focused_window() != toplevel || folio::testing::keyboard_focus() != wrapper) return false;
    return !with_window_manager() || folio::testing::active_window() == wrapper;
  }
  // Where `window` stands among the program's windows on the screen, from
  // the bottom; -1 when it is not there.
  int stacked_at(const std::string& window) const {
    const auto order = folio::tk::Obj(send({"wm", "stackorder", "."})).to_list();
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i].str() == window) return static_cast<int>(i);
    }
    return -1;
  }
  // The boxes on the screen: the program's own, and those of its windows,
  // which are their children.
  std::vector<folio::testing::ShownBox> boxes() const {
    std::vector<folio::testing::ShownBox> out = driver_->boxes();
    for (const std::string& window : children_of(".")) {
      if (send({"winfo", "toplevel", window}) != window) continue;
      for (const std::string& child : children_of(window)) {
        if (send({"winfo", "class", child}) == "Folioware" && send({"winfo", "exists", child + ".msg"}) == "1" &&
            mapped(child)) {
          out.push_back({child, send({"wm", "title", child}), send({child + ".msg", "cget", "-text"})});
        }
      }
    }
    return out;
  }
  // Waits for a box whose text begins with `text`, presses its OK and waits
  // until it has gone.
  ::testing::AssertionResult answer_box_saying(const std::string& text) const {
    std::string path;
    std::string others;
    const bool shown = wait_until(
        [&] {
          others.clear();
          for (const auto& box : boxes()) {
            if (box.text.starts_with(text)) path = box.path;
            others += " \"" + box.text + "\"";
          }
          return !path.empty();
        },
        wait_limit());
    if (!shown) return ::testing::AssertionFailure() << "no box saying \"" << text << "\"; the boxes:" << others;
    driver_->press({path, {}, {}}, "ok");
    if (!wait_until([&] { return send({"winfo", "exists", path}) != "1"; }, wait_limit())) {
      return ::testing::AssertionFailure() << "the box saying \"" << text << "\" stayed";
    }
    return ::testing::AssertionSuccess();
  }

  // A chooser opened by a click on `button` of `window`; `dialog` is Tk's
  // name for it.
  struct Chooser {
    std::string window;
    std::string button;
    std::string dialog;  // __tk_choosedir or __tk_filedialog
  };
  // Opens it with a click and waits until it is on the screen with the
  // keyboard in its entry (after the notice that a chooser may come after,
  // which closes itself), without a click inside.
  void open_with_keys_in_its_entry(const Chooser& c) const {
    const std::string dialog = c.window + "." + c.dialog;
    click(widget_with_text(c.window, c.button));
    std::string focus;
    EXPECT_TRUE(wait_until(
        [&] { return mapped(dialog) && (focus = send({"focus"})) == dialog + ".contents.f2.ent" && keys_go_to(dialog); },
        wait_limit()))
        << "the keyboard is at \"" << focus << "\"";
  }
  // Types `path` and Return (twice for a folder: as in Tk's own folder
  // chooser, the first Return goes into the folder typed, the second takes
  // it); the chooser closes.
  void choose_by_keyboard(const Chooser& c, const std::string& path) const {
    SCOPED_TRACE(c.button + " by the keyboard");
    open_with_keys_in_its_entry(c);
    screen_.type_text(path);
    screen_.press_keys("Return");
    if (c.dialog == "__tk_choosedir") screen_.press_keys("Return");
    EXPECT_TRUE(wait_until([&] { return !mapped(c.window + "." + c.dialog); }, wait_limit()))
        << "the chooser is still open";
  }
  // The first Tab goes from the entry to the OK button beside it, as in a
  // plain wish; Escape then cancels.
  void tab_from_the_entry(const Chooser& c) const {
    SCOPED_TRACE(c.button + ", Tab");
    const std::string dialog = c.window + "." + c.dialog;
    open_with_keys_in_its_entry(c);
    screen_.press_keys("Tab");
    std::string focus;
    EXPECT_TRUE(wait_until([&] { return (focus = send({"focus"})) == dialog + ".contents.f2.ok"; }, wait_limit()))
        << "Tab went to \"" << focus << "\"";
    screen_.press_keys("Escape");
    EXPECT_TRUE(wait_until([&] { return !mapped(dialog); }, wait_limit())) << "the chooser is still open";
  }

  OwnScreen screen_;
  OwnScreen::Manager manager_;
  std::unique_ptr<folio::testing::ProgramFolder> folder_;
  std::optional<folio::testing::TkDriver> driver_;
};

void OnLaptop::choosers_take_the_keys() {
  auto run = start({"--no-background"});
  ASSERT_TRUE(driver_);
  ASSERT_TRUE(wait_until([&] { return mapped("."); }, wait_limit()));
  // What the choosers are given, typed as a user types them: a tree to
  // copy, a folder to copy it into, a picture and a folder to map.
  folio::testing::TempDir source("folio-tree");
  fs::create_directory(source.path() / "sub");
  folio::testing::write_bytes(source.path() / "sub" / "book.txt", "x");
  folio::testing::TempDir copies("folio-copies");
  folio::testing::TempDir share("folio-share");
  const fs::path picture = folder_->assets() / "beach_ball.png";
  ASSERT_TRUE(fs::exists(picture));

  const std::string cache = open_from_main_window(0, 4, "緩存");
  ASSERT_FALSE(cache.empty());
  const Chooser cache_source{cache, "更改緩存來源", "__tk_choosedir"};
  tab_from_the_entry(cache_source);
  choose_by_keyboard(cache_source, source.path().string());
  choose_by_keyboard({cache, "更改緩存目的地", "__tk_choosedir"}, copies.path().string());
  // Both folders were taken: the copy goes from the one into the other.
  send({widget_with_text(cache, "開始緩存"), "invoke"});
  EXPECT_TRUE(answer_box_saying("緩存成功!"));
  EXPECT_TRUE(fs::exists(copies.path() / "sub" / "book.txt"));

  const std::string settings = open_from_main_window(1, 1, "設定");
  ASSERT_FALSE(settings.empty());
  const Chooser wallpaper{settings, "更換背景圖片", "__tk_filedialog"};
  tab_from_the_entry(wallpaper);
  // A cancelled wallpaper chooser names no picture.
  EXPECT_TRUE(answer_box_saying("不支援的圖片格式"));
  choose_by_keyboard(wallpaper, picture.string());
  EXPECT_TRUE(answer_box_saying("背景圖片更換成功!"));
  EXPECT_TRUE(answer_box_saying("由於介面工具的限制"));
  EXPECT_NE(folio::testing::read_bytes(folder_->dir() / "config.ini").find(picture.string()), std::string::npos);
  // The folder to map, whose chooser comes after a notice.
  const Chooser network_folder{settings, "掛載網路硬碟", "__tk_choosedir"};
  tab_from_the_entry(network_folder);
  choose_by_keyboard(network_folder, share.path().string());
  EXPECT_TRUE(answer_box_saying("掛載失敗"));  // there is no `net use` here
  EXPECT_NE(run->out().find("Network Drive : " + share.path().string() + "\n"), std::string::npos) << run->out();

  send({"destroy", "."});
  EXPECT_EQ(run->wait(wait_limit()), 0) << run->err();
}

void OnLaptop::the_keys_go_to_the_window_on_top() {
  // The background program serves the second start.
  auto run = start({});
  ASSERT_TRUE(driver_);
  ASSERT_TRUE(wait_until(
      [&] { return run->out().find("[萬卷鏈路]已啟動 Socket 監聽") != std::string::npos && mapped("."); },
      wait_limit()))
      << run->out();
  const std::string cache = open_from_main_window(0, 4, "緩存");
  ASSERT_FALSE(cache.empty());
  const std::string settings = open_from_main_window(1, 1, "設定");
  ASSERT_FALSE(settings.empty());

  const struct {
    std::string window;
    const char* button;
    std::string dialog;  // what the button opens; empty for a box
    const char* key;     // that closes it
  } cases[] = {
      {cache, "開始緩存", {}, "Return"},  // no folder chosen: the warning "尚未選取路徑!"
      {cache, "更改緩存來源", cache + ".__tk_choosedir", "Escape"},
      {settings, "掛載網路硬碟", settings + ".__tk_choosedir", "Escape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // The user works in the window, in front of the main window.
    if (!keys_go_to(c.window)) {
      send({"raise", c.window});
      send({"focus", "-force", c.window});
    }
    ASSERT_TRUE(
        wait_until([&] { return keys_go_to(c.window) && stacked_at(c.window) > stacked_at("."); }, wait_limit()));
    click(widget_with_text(c.window, c.button));
    const auto open_dialog = [&] {
      if (!c.dialog.empty()) return mapped(c.dialog) ? c.dialog : std::string();
      const auto shown = boxes();
      return shown.empty() ? std::string() : shown.back().path;
    };
    std::string dialog;
    ASSERT_TRUE(wait_until([&] { return !(dialog = open_dialog()).empty() && keys_go_to(dialog); }, wait_limit()));
    // A second start shows the main window, which comes over the window.
    ProgramRun second(folder_->exe(), {});
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(second.out(), "來自萬卷鏈路的回應: Show window success!\n");
    ASSERT_TRUE(wait_until([&] { return stacked_at(".") > stacked_at(c.window); }, wait_limit()));
    // The dialog, which blocks both, comes forward with the keys: at once
    // under a window manager (the main window was given the keyboard), at a
    // click on the main window on a bare screen.
    if (!with_window_manager()) screen_.click(100, 400);
    ASSERT_TRUE(wait_until([&] { return stacked_at(dialog) > stacked_at(".") && keys_go_to(dialog); }, wait_limit()))
        << "stacked " << send({"wm", "stackorder", "."}) << ", the keyboard in \"" << focused_window() << "\"";
    screen_.press_keys(c.key);
    EXPECT_TRUE(wait_until([&] { return !mapped(dialog); }, wait_limit()));
    // The keys go to the main window, which the user sees on top, and not
    // to the window under it; and stay there.
    EXPECT_TRUE(wait_until([&] { return keys_go_to("."); }, wait_limit()))
        << "the keyboard is in \"" << focused_window() << "\"";
    wait_until([] { return false; }, folio::testing::quiet_spell(std::chrono::milliseconds(500)));
    EXPECT_TRUE(keys_go_to(".")) << "the keyboard is in \"" << focused_window() << "\"";
    EXPECT_GT(stacked_at("."), stacked_at(c.window));
  }
  send({"destroy", "."});
  EXPECT_EQ(run->wait(wait_limit()), 0) << run->err();
}

class KeyboardE2E : public ::testing::TestWithParam<Desk> {
 protected:
  void SetUp() override {
    if (folio::testing::run_tool({"sh", "-c", "command -v openbox >/dev/null"}) != 0) {
      GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    }
  }
  void in_a_process_of_its_own(void (OnLaptop::*checks)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          int status = 1;
          {
            OnLaptop on_laptop(GetParam().manager);
            if (on_laptop.running()) {
              (on_laptop.*checks)();
              status = ::testing::Test::HasFailure() ? 1 : 0;
            } else {
              ADD_FAILURE() << "no 1366x768 screen " << GetParam().name;
            }
          }
          std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
  }
};

TEST_P(KeyboardE2E, AChooserOpenedByAClickTakesTypedTextAndReturnAtOnce) {
  in_a_process_of_its_own(&OnLaptop::choosers_take_the_keys);
}

TEST_P(KeyboardE2E, WhenABoxClosesTheKeysGoToTheWindowOnTop) {
  in_a_process_of_its_own(&OnLaptop::the_keys_go_to_the_window_on_top);
}

INSTANTIATE_TEST_SUITE_P(Laptop, KeyboardE2E,
                         ::testing::Values(Desk{"UnderOpenbox", OwnScreen::Manager::openbox},
                                           Desk{"OnABareScreen", OwnScreen::Manager::none}),
                         [](const ::testing::TestParamInfo<Desk>& info) { return info.param.name; });

}  // namespace
