/*
 * Builds the whole main window through MainWindowRun and inspects the live Tk widgets from a
 * callback that runs while the window exists. A test first prepares arguments, configuration and
 * asset files, then calls run(), and inside the callback usually calls settle() before it reads
 * sizes or colours. Widgets are found by their place in the children lists of the canvas and the
 * tool bar, so the indices used here depend on creation order and not on screen order. Message
 * boxes are answered and recorded through tk::box_seam, which is read after the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/folioware.h"
#include "app/function_manager.h"
#include "app/tool_bar.h"
#include "support/config_files.h"
#include "support/desktop.h"
#include "support/main_window_run.h"
#include "support/run_capture.h"
#include "support/tk_fixture.h"
#include "tk/host.h"
#include "tk/message_box.h"
#include "tk/themed.h"

namespace folio {
namespace {

using folio::testing::MainWindowRun;
using tk::call;

// Empties the message box record before each test, so that the checks on box_seam::shown() count
// only the boxes of the test at hand.
class MainWindow : public folio::testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    tk::box_seam::clear();
  }
};

// Asked without an option name, Tk's grid command returns one flat list in which option names and
// values alternate, such as -minsize 750 -pad 0 -weight 1. option_of() picks values out of that
// list.
std::vector<std::string> grid_config(const char* kind, int index) {
  std::vector<std::string> out;
  for (const auto& word : call({"grid", kind, ".", index}).to_list()) out.push_back(word.str());
  return out;
}

// Returns the word after the first match. A name that is missing or stands last gives an empty
// string, which looks the same as an option whose value is empty.
std::string option_of(const std::vector<std::string>& words, const std::string& name) {
  const auto at = std::find(words.begin(), words.end(), name);
  return at == words.end() || at + 1 == words.end() ? "" : *(at + 1);
}

std::vector<std::string> texts(const std::vector<std::string>& buttons) {
  std::vector<std::string> out;
  for (const auto& path : buttons) out.push_back(tk::ThemedButton::at(path)->text());
  return out;
}

// Buttons sorted from left to right on the screen, as their creation indices.
std::vector<int> left_to_right(const std::vector<std::string>& buttons) {
  // The x position comes first in the pair so that it decides the order; the creation index only
  // breaks ties. Buttons created at x = 900, 0 and 40 give (900,0), (0,1), (40,2), which sort to
  // the order 1, 2, 0.
  std::vector<std::pair<int, int>> placed;
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
    placed.emplace_back(call({"winfo", "rootx", buttons[i]}).to_int(), i);
  }
  std::sort(placed.begin(), placed.end());
  std::vector<int> order;
  for (const auto& [x, i] : placed) order.push_back(i);
  return order;
}

TEST_F(MainWindow, TitleSizeGridButtonsAndToolBar) {
  MainWindowRun program({"--no-background"});
  // Declared outside the callback because the paths are compared with the application's own list
  // after run() has returned.
  std::vector<std::string> buttons;
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    EXPECT_EQ(call({"wm", "title", "."}).str(), "萬卷匣");
    EXPECT_EQ(call({"winfo", "width", "."}).to_int(), 1280);
    EXPECT_EQ(call({"winfo", "height", "."}).to_int(), 800);

    const auto row0 = grid_config("rowconfigure", 0);
    const auto row1 = grid_config("rowconfigure", 1);
    const auto column0 = grid_config("columnconfigure", 0);
    EXPECT_EQ(option_of(row0, "-weight"), "1");
    // The minimum heights of the two rows, 750 and 50, add up to the window height of 800, and the
    // column's minimum is the full width of 1280. Only row 0 has weight, so extra height goes to
    // the canvas and the tool bar keeps its own.
    EXPECT_EQ(option_of(row0, "-minsize"), "750");
    EXPECT_EQ(option_of(row1, "-weight"), "0");
    EXPECT_EQ(option_of(row1, "-minsize"), "50");
    EXPECT_EQ(option_of(column0, "-weight"), "1");
    EXPECT_EQ(option_of(column0, "-minsize"), "1280");

    buttons = MainWindowRun::children(MainWindowRun::canvas());
    // A failed ASSERT leaves only this callback, not the test body. It still protects the indexed
    // checks below from a list of another length.
    ASSERT_EQ(buttons.size(), 6u);
    EXPECT_EQ(texts(buttons), (std::vector<std::string>{"OpenBook", "管理書籍", "快速搜索", "打開瀏覽器",
                                                        "緩存書籍檔案", "排程編輯器"}));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const auto button = tk::ThemedButton::at(buttons[i]);
      // The first button has the larger caption, 18 against 15 for the other five.
      EXPECT_EQ(button->font(), (tk::Font{"Cascadia Mono SemiBold", i == 0 ? 18 : 15})) << i;
      EXPECT_EQ(button->text_color(), "black");
      EXPECT_EQ(button->compound(), tk::Compound::top);
      ASSERT_TRUE(button->image());
      // The pictures at indices 3 and 4 are 95 wide, the other four 100.
      EXPECT_EQ(button->image()->width(), i == 3 || i == 4 ? 95 : 100);
    }
    // All six fit in the first row of a 1280-pixel canvas.
    EXPECT_EQ(left_to_right(buttons), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // The tool bar: settings, refresh on the left and about on the right.
    const auto tools = MainWindowRun::children(MainWindowRun::tool_bar());
    ASSERT_EQ(tools.size(), 3u);
    // Creation order is about, settings, refresh. About is created first but sits at the right
    // end, hence index 0 comes last.
    EXPECT_EQ(left_to_right(tools), (std::vector<int>{1, 2, 0}));
    for (const auto& tool : tools) {
      EXPECT_EQ(tk::ThemedButton::at(tool)->text(), "");
      EXPECT_EQ(tk::ThemedButton::at(tool)->image()->width(), 32);
    }
  }));
  // The application must list the function buttons in the same order in which Tk reports the
  // canvas's children.
  EXPECT_EQ(program.app().btn_list, buttons);
  EXPECT_TRUE(program.app().tool_bar);
  EXPECT_TRUE(tk::box_seam::shown().empty());
}

TEST_F(MainWindow, TheQuitButtonSitsLeftOfAboutWhenTheBackgroundRuns) {
  // Without --no-background the tool bar gets a fourth button, created last as index 3.
  MainWindowRun program({});
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    const auto tools = MainWindowRun::children(MainWindowRun::tool_bar());
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(left_to_right(tools), (std::vector<int>{1, 2, 3, 0}));
    // About, settings, refresh, quit: only the about button is 40 pixels high.
    std::vector<int> heights;
    for (const auto& tool : tools) heights.push_back(tk::Widget(tool).height());
    EXPECT_EQ(heights, (std::vector<int>{40, 35, 35, 35}));
  }));
}

TEST_F(MainWindow, AClickOnTheToolBarsFreeAreaTogglesTheCaptionsInCreationOrder) {
  MainWindowRun program({});
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    const std::string bar = MainWindowRun::tool_bar();
    const auto tools = MainWindowRun::children(bar);
    // The buttons sit at the two ends of the bar, so its middle is free area and the click reaches
    // the bar itself.
    const int middle = call({"winfo", "width", bar}).to_int() / 2;
    call({"event", "generate", bar, "<Button-1>", "-x", middle, "-y", 10});
    EXPECT_EQ(texts(tools), (std::vector<std::string>{"關於", "設定", "刷新設定檔", "關閉整個程式"}));

    // A click on a button goes to the button alone.
    call({"event", "generate", tools[0], "<Button-1>", "-x", 5, "-y", 5});
    call({"event", "generate", tools[0], "<ButtonRelease-1>", "-x", 5, "-y", 5});
    // The captions must still be shown: had the bar reacted to this click too, it would have
    // toggled them back to empty.
    EXPECT_EQ(texts(tools), (std::vector<std::string>{"關於", "設定", "刷新設定檔", "關閉整個程式"}));

    call({"event", "generate", bar, "<Button-1>", "-x", middle, "-y", 10});
    // Four empty strings, one for each button.
    EXPECT_EQ(texts(tools), (std::vector<std::string>(4, "")));
  }));
}

TEST_F(MainWindow, TheToolBarIsYellowUntilTheFirstRepaint) {
  MainWindowRun program({"--no-background"});
  ASSERT_TRUE(program.run([&] {
    const auto bar = tk::ThemedFrame::existing(MainWindowRun::tool_bar());
    EXPECT_EQ(bar.fg_color(), "#ffe05e");
    MainWindowRun::settle();
    // No colour is configured here, so the repaint leaves the same value.
    // ConfiguredColoursReachTheWindowAtTheFirstRepaint covers the case where it changes.
    EXPECT_EQ(bar.fg_color(), "#ffe05e");
  }));
}

TEST_F(MainWindow, AnIconThatCannotBeLoadedGivesOneBoxAndTheWindowIsStillBuilt) {
  MainWindowRun program({"--no-background"});
  // The icon is overwritten after the run object has set up its assets directory and before run()
  // builds the window that needs the icon.
  folio::testing::write_bytes(program.assets() / "folioware.ico", "not an icon");
  // Queued before run(), because the box comes up while the window is being built.
  tk::box_seam::answer_next(tk::BoxAnswer::ok);
  std::size_t buttons = 0;
  ASSERT_TRUE(program.run([&] { buttons = MainWindowRun::children(MainWindowRun::canvas()).size(); }));
  EXPECT_EQ(buttons, 6u);
  const auto shown = tk::box_seam::shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "錯誤");
  // rfind with position 0 tests only the start of the text. The size check below then demands that
  // some detail follows the fixed prefix.
  EXPECT_EQ(shown[0].text.rfind("預設ico文件遺失。 ", 0), 0u) << shown[0].text;
  EXPECT_GT(shown[0].text.size(), std::string("預設ico文件遺失。 ").size());
}

TEST_F(MainWindow, TheFrameOfTheMainWindowCarriesTheDarkVariant) {
  MainWindowRun program({"--no-background"});
  std::string variant;
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    // Tk reports the id of its inner window, while properties meant for the window manager are set
    // on the wrapper around it. The wrapper is the X parent, so its id is read from the xwininfo
    // output.
    const std::string id = call({"winfo", "id", "."}).str();
    const std::string tree = folio::testing::run_capture({"xwininfo", "-tree", "-id", id}).out;
    const std::string key = "Parent window id: ";
    // Skips past the key; the id then runs to the next space. From "Parent window id: 0x1e00007
    // (has no name)" this takes 0x1e00007.
    const auto at = tree.find(key) + key.size();
    const std::string wrapper = tree.substr(at, tree.find(' ', at) - at);
    variant = folio::testing::run_capture({"xprop", "-id", wrapper, "_GTK_THEME_VARIANT"}).out;
  }));
  EXPECT_EQ(variant, "_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\"\n");
}

TEST_F(MainWindow, StartedInTheBackgroundEverythingIsBuiltAndTheWindowStaysHidden) {
  // The two flags are independent: --background keeps the window withdrawn, while --no-background
  // leaves out the quit button, so three tools are expected and not four.
  MainWindowRun program({"--background", "--no-background"});
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    EXPECT_EQ(call({"wm", "state", "."}).str(), "withdrawn");
    EXPECT_EQ(MainWindowRun::children(MainWindowRun::canvas()).size(), 6u);
    EXPECT_EQ(MainWindowRun::children(MainWindowRun::tool_bar()).size(), 3u);
  }));
}


class ConfiguredMainWindow : public folio::testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    tk::box_seam::clear();
  }
  // Asks Tk for the children at each call, so it is usable only inside the run callback, while the
  // canvas exists.
  static std::vector<std::string> function_buttons() {
    return MainWindowRun::children(MainWindowRun::canvas());
  }
};

TEST_F(ConfiguredMainWindow, ConfiguredColoursReachTheWindowAtTheFirstRepaint) {
  MainWindowRun program({"--no-background"},
                        folio::testing::crlf({"SetMainOptionsColor>{#123456}", "SetToolBarColor>{#654321}"}));
  ASSERT_TRUE(program.run([&] {
    const auto bar = tk::ThemedFrame::existing(MainWindowRun::tool_bar());
    // Before the window settles the buttons still have the built-in colour, although the
    // configuration already names another. This fixes the order: build with defaults first, apply
    // the configuration afterwards.
    for (const auto& path : function_buttons()) EXPECT_EQ(tk::ThemedButton::at(path)->fg_color(), "#fff8db");
    EXPECT_EQ(bar.fg_color(), "#ffe05e");

    MainWindowRun::settle();
    for (const auto& path : function_buttons()) {
      EXPECT_EQ(tk::ThemedButton::at(path)->fg_color(), "#123456");
      // Background and foreground must both change, or the button's corners would stand out
      // against its face.
      EXPECT_EQ(tk::ThemedButton::at(path)->bg_color(), "#123456");
    }
    EXPECT_EQ(bar.fg_color(), "#654321");
  }));
  EXPECT_TRUE(tk::box_seam::shown().empty());
}

TEST_F(ConfiguredMainWindow, TheDefaultBackgroundInCapitalsCountsAsCustomised) {
  MainWindowRun program({"--no-background"}, folio::testing::crlf({"SetBackgroundColor>{#FFF8DB}"}));
  ASSERT_TRUE(program.run([&] {
    const auto canvas = tk::ThemedCanvas::existing(MainWindowRun::canvas());
    EXPECT_EQ(canvas.bg(), "#fff8db");
    MainWindowRun::settle();
    // Both spellings name the same colour, so only the letter case shows that the configured text
    // was applied. A comparison that ignored case would take the setting for the default and leave
    // the lower-case value.
    EXPECT_EQ(canvas.bg(), "#FFF8DB");
    EXPECT_EQ(tk::ThemedButton::at(function_buttons()[0])->fg_color(), "#FFF8DB");
  }));
}

TEST_F(ConfiguredMainWindow, AWallpaperGivesOneCanvasSizedImageItem) {
  const std::string wallpaper = (std::filesystem::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures/wide.png").string();
  MainWindowRun program({"--no-background"}, folio::testing::crlf({"SetBackground>{" + wallpaper + "}"}));
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    const std::string canvas = MainWindowRun::canvas();
    const auto items = call({canvas, "find", "all"}).to_list();
    // Exactly one item: the function buttons are child widgets of the canvas and not canvas items,
    // so they are not counted.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(call({canvas, "type", items[0]}).str(), "image");
    const std::string photo = call({canvas, "itemcget", items[0], "-image"}).str();
    EXPECT_EQ(call({"image", "width", photo}).to_int(), call({"winfo", "width", canvas}).to_int());
    EXPECT_EQ(call({"image", "height", photo}).to_int(), call({"winfo", "height", canvas}).to_int());
    EXPECT_EQ(call({"winfo", "width", canvas}).to_int(), 1280);
    // The canvas gets the window height of 800 less the 50 of the tool bar row.
    EXPECT_EQ(call({"winfo", "height", canvas}).to_int(), 750);
  }));
  // Read after run() has returned, so the application must still hold the picture at that point.
  EXPECT_EQ(program.app().fmr->image->width(), 1280);
}

TEST_F(ConfiguredMainWindow, AnUnreadableWallpaperStillLetsTheColoursApply) {
  MainWindowRun program({"--no-background"});
  // The configuration names a file in the run's own directory, so both files are written once the
  // run object exists, and before run() reads them.
  folio::testing::write_bytes(program.dir() / "broken.png", "not a picture");
  folio::testing::write_bytes(program.dir() / "config.ini",
                              folio::testing::crlf({"SetBackground>{" + (program.dir() / "broken.png").string() + "}",
                                                    "SetBackgroundColor>{#223344}", "SetToolBarColor>{#556677}"}));
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    const std::string canvas = MainWindowRun::canvas();
    // The failed wallpaper leaves no canvas item, and the colours set in the same file must still
    // reach the canvas, the buttons and the tool bar.
    EXPECT_TRUE(call({canvas, "find", "all"}).to_list().empty());
    EXPECT_EQ(tk::ThemedCanvas::existing(canvas).bg(), "#223344");
    EXPECT_EQ(tk::ThemedButton::at(function_buttons()[0])->fg_color(), "#223344");
    EXPECT_EQ(tk::ThemedFrame::existing(MainWindowRun::tool_bar()).fg_color(), "#556677");
  }));
}


class MainWindowCommands : public folio::testing::TkTest {
 protected:
  folio::testing::HermeticDesktop desktop;
};

TEST_F(MainWindowCommands, TheBrowserButtonOpensASearchEnginesHomePageAndRefreshConfirms) {
  MainWindowRun program({});
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    // Index 3 is the browser button in creation order.
    tk::ThemedButton::at(MainWindowRun::children(MainWindowRun::canvas())[3])->invoke();
    const auto records = desktop.wait_for_records(1);
    ASSERT_EQ(records.size(), 1u);
    // Only the start of the last recorded argument is checked, so the test does not depend on
    // which search engine is opened.
    EXPECT_EQ(records[0].back().rfind("https://", 0), 0u) << records[0].back();

    tk::box_seam::answer_next(tk::BoxAnswer::ok);
    // Index 2 is refresh: the creation order is about, settings, refresh, quit. The answer is
    // queued first because this click brings up the confirmation box.
    tk::ThemedButton::at(MainWindowRun::children(MainWindowRun::tool_bar())[2])->invoke();
  }));
  const auto shown = tk::box_seam::shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "資訊");
  EXPECT_EQ(shown[0].text, "配置檔案刷新成功!");
}

}  // namespace
}  // namespace folio
