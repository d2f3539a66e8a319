// The settings window opened from the tool bar of a running application
// object, driven through the toolkit: its grid, its colour inputs, the theme
// commands on the main window and config.ini, and the global commands.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/folioware.h"
#include "app/program.h"
#include "books/open_book.h"
#include "config/header.h"
#include "background/schedule_thread.h"
#include "diagnostics/debug_window.h"
#include "image/picture.h"
#include "app/function_manager.h"
#include "main_window/picture_scaling.h"
#include "app/tool_bar.h"
#include "settings/core/theme_choice.h"
#include "support/boxes.h"
#include "support/config_files.h"
#include "support/desktop.h"
#include "support/folioware_internals.h"
#include "support/main_window_run.h"
#include "support/program_run.h"
#include "support/picture_bytes.h"
#include "support/tk_fixture.h"
#include "support/widgets.h"
#include "tk/file_dialog.h"
#include "tk/themed.h"
#include "txe.h"

namespace folio {
namespace {

namespace fs = std::filesystem;
using folio::testing::BoxSeen;
using folio::testing::crlf;
using folio::testing::FoliowareInternals;
using folio::testing::MainWindowRun;
using folio::testing::read_bytes;
using tk::BoxKind;
using tk::call;

// Cases copy these fixtures into a temporary folder under the name they need, so the files in the
// source tree stay as they are.
const fs::path kPictures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

// The file every case starts from: a header line, a book, and one line of
// each theme command (one of them written with blanks before it).
const std::string kConfig =
    crlf({"# config", "Add>{a}~{/opt/a}", "SetBackground>{\"/nowhere/old.png\"}", "  SetBackgroundColor>{#102030}",
          "SetMainOptionsColor>{#203040}", "SetToolBarColor>{#304050}", "setbackgroundcolor>{#405060}"});

// A case does its work in the lambda it gives to run(), because app(), file() and the canvas and
// colour helpers need a started program; app() dereferences program_ without a check. An ASSERT
// inside that lambda leaves the lambda, not the case, so code after run() still executes.
class SettingsWindowTest : public folio::testing::TkTest {
 protected:
  // The default answer is switched on again for each case, so a box without a scripted answer
  // cannot block it. The case that needs a box to stay open switches this off in its own body.
  void SetUp() override {
    TkTest::SetUp();
    tk::box_seam::answer_unscripted_by_default(true);
  }
  // A case that stopped early between hold() and release() would leave picture opening held;
  // releasing before the base class tears down keeps that from reaching the next case.
  void TearDown() override {
    main_window::wallpaper_seam::release();
    TkTest::TearDown();
  }

  // Runs the application object on `config` (none: a fresh one) and `inspect`
  // in its event loop.
  void run(const std::function<void()>& inspect, std::optional<std::string> config = kConfig,
           std::vector<std::string> args = {"--no-background"}) {
    // The right-hand side is built before the old value is destroyed, so a second run() in one
    // case would briefly have two programs. A case that restarts resets program_ first.
    program_ = std::make_unique<MainWindowRun>(std::move(args), std::move(config));
    ASSERT_TRUE(program_->run([&] {
      // The start is allowed to finish and its boxes are dropped, so the boxes a case counts come
      // from its own commands.
      MainWindowRun::settle();
      tk::box_seam::clear();
      inspect();
    }));
  }
  Folioware& app() const { return program_->app(); }
  // Reads the raw bytes, so comparisons also cover the CRLF line ends and the order of the lines.
  std::string file() const { return read_bytes(app::cfg_path()); }

  // Presses the tool bar's settings button and gives the window it opened.
  std::string open_settings() {
    // The new window is found by comparing the toplevels before and after the press: exactly one
    // more must exist, and it is taken to be the last in the list. This also works while an
    // earlier settings window is still open.
    const auto before = folio::testing::toplevels();
    const auto tools = MainWindowRun::children(MainWindowRun::tool_bar());
    // The settings button is identified by its position, the second child of the tool bar, so
    // reordering that bar's buttons breaks this helper.
    tk::ThemedButton::at(tools.at(1))->invoke();
    const auto after = folio::testing::toplevels();
    EXPECT_EQ(after.size(), before.size() + 1);
    return after.back();
  }
  // Relies on the window having a single Entry; at() throws if there is none, instead of handing
  // an empty path to the toolkit.
  std::string entry(const std::string& window) const { return folio::testing::widgets_of_class(window, "Entry").at(0); }
  std::string combo(const std::string& window) const {
    return folio::testing::widgets_of_class(window, "TCombobox").at(0);
  }
  // The old text is deleted first, as inserting at index 0 would otherwise put the new text in
  // front of it. With an empty text the entry ends up empty, which hands the choice to the combo
  // box.
  void type_custom(const std::string& window, const std::string& text) const {
    call({entry(window), "delete", 0, "end"});
    call({entry(window), "insert", 0, text});
  }
  // Presses a button and gives back the boxes it showed; the first box gets
  // `answer`, when one is given.
  std::vector<BoxSeen> press(const std::string& window, const std::string& text,
                             std::optional<tk::BoxAnswer> answer = std::nullopt) const {
    // The answer is queued right before the press, so it goes to the first box of this command.
    // There is no settling here: boxes that follow from another thread or a later event are not
    // waited for, and cases use that to look at the state in between.
    return folio::testing::boxes_shown([&] {
      if (answer) tk::box_seam::answer_next(*answer);
      folio::testing::invoke(folio::testing::widget_with_text(window, text));
    });
  }
  // Chooses `path` in the file dialog of "更換背景圖片" and gives back the
  // boxes shown until the picture was opened and the choice taken or refused.
  std::vector<BoxSeen> choose_wallpaper(const std::string& window, const std::string& path) const {
    // The answer has to be queued before the button is invoked, since the press itself opens the
    // dialog. Settling inside the lambda is what brings the boxes shown after the opening into the
    // result; press() would return before them.
    tk::dialog_seam::answer_next(path);
    return folio::testing::boxes_shown([&] {
      folio::testing::invoke(folio::testing::widget_with_text(window, "更換背景圖片"));
      MainWindowRun::settle();
    });
  }
  std::string tool_bar_colour() const { return app().tool_bar->fg_color(); }
  // Gives the type of each canvas item. With a wallpaper drawn the cases expect a single "image";
  // without one, an empty list.
  std::vector<std::string> canvas_items() const {
    std::vector<std::string> out;
    for (const auto& item : call({app().fmr->path(), "find", "all"}).to_list()) {
      out.push_back(call({app().fmr->path(), "type", item}).str());
    }
    return out;
  }

  // Owned by the fixture so that it outlives run(); cases that must act after the program has gone
  // reset it themselves.
  std::unique_ptr<MainWindowRun> program_;
};

// Serves events until `done` holds; `done` may turn true on another thread
// without an event of the toolkit following.
void serve_until(const std::function<bool()>& done) {
  // The condition is tested before any event is served, so one that already holds returns at once.
  // There is no time limit here: `done` must be certain to turn true. The short sleep keeps the
  // polling from using a whole processor while another thread works.
  while (!done()) {
    tk::process_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The expected place of one widget, which is looked up by its text; the numbers are compared as
// strings because Tk reports grid options that way.
struct Cell {
  std::string text;
  int row;
  int column;
  int padx;
  int pady;
};

// Tk answers "grid info" with a flat list, such as -row 3 -column 4, which is folded into pairs
// here. A widget that is not managed by grid gives an empty list and so an empty map, and the at()
// calls on it then throw.
std::map<std::string, std::string> grid_of(const std::string& widget) {
  std::map<std::string, std::string> out;
  const auto words = call({"grid", "info", widget}).to_list();
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) out[words[i].str()] = words[i + 1].str();
  return out;
}

TEST_F(SettingsWindowTest, TheToolBarButtonOpensTheWindowWithEveryWidgetInItsCell) {
  run([&] {
    const std::string window = open_settings();
    EXPECT_EQ(call({"wm", "title", window}).str(), "設定");
    EXPECT_EQ(call({"wm", "resizable", window}).str(), "0 0");
    // A widget that is its own toplevel is a real window, not a frame inside the main one.
    EXPECT_EQ(call({"winfo", "toplevel", window}).str(), window);
    EXPECT_EQ(call({"winfo", "parent", window}).str(), ".");
    // Tk reports a width and height of 1 until the window has been laid out, so the sizes are read
    // after settling.
    MainWindowRun::settle();
    // At least 560 x 300; larger only where the default font needs it.
    EXPECT_GE(call({"winfo", "width", window}).to_int(), 560);
    EXPECT_GE(call({"winfo", "height", window}).to_int(), 300);

    // Row, column, padx and pady of the 19 widgets that carry a text. Column 1 holds the config
    // file commands, 3 and 4 the theme, 6 the global commands.
    const std::vector<Cell> cells{
        {"重置設定檔", 1, 1, 10, 8},       {"更新設定檔", 3, 1, 10, 8},     {"更換背景圖片", 1, 3, 3, 8},
        {"重置背景", 1, 4, 3, 8},          {"更改按鍵條顏色", 4, 3, 3, 8},  {"更改背景顏色", 4, 4, 3, 8},
        {"重置按鍵條顏色", 5, 3, 3, 8},    {"將萬卷匣加入\n系統啟動項", 1, 6, 10, 8},
        {"重啟排程", 2, 6, 10, 8},         {"打開工具根目錄", 3, 6, 10, 8}, {"編輯設定檔", 2, 1, 10, 8},
        {"更改主選項顏色", 5, 4, 3, 8},    {"打開除錯視窗", 4, 6, 10, 8},   {"掛載網路硬碟", 5, 6, 10, 8},
        {"設定檔", 0, 1, 10, 4},           {"主題", 0, 3, 3, 4},            {"可用顏色列表", 2, 3, 10, 4},
        {"自訂十六進位色碼\n(順位高於可用顏色列表)", 3, 3, 10, 4},         {"全域設定", 0, 6, 10, 4},
    };
    for (const Cell& cell : cells) {
      SCOPED_TRACE(cell.text);
      const std::string widget = folio::testing::widget_with_text(window, cell.text);
      const auto grid = grid_of(widget);
      EXPECT_EQ(grid.at("-row"), std::to_string(cell.row));
      EXPECT_EQ(grid.at("-column"), std::to_string(cell.column));
      EXPECT_EQ(grid.at("-padx"), std::to_string(cell.padx));
      EXPECT_EQ(grid.at("-pady"), std::to_string(cell.pady));
      // Labels are left out here, as the fixed size applies to the buttons.
      if (call({"winfo", "class", widget}).str() == "Button") {
        EXPECT_EQ(call({widget, "cget", "-width"}).to_int(), 13);
        // The button at row 1, column 6 has a text of two lines and a height of 0, which lets Tk
        // fit it to the text; the others have a fixed height of two lines.
        EXPECT_EQ(call({widget, "cget", "-height"}).to_int(), cell.row == 1 && cell.column == 6 ? 0 : 2);
      }
    }
    // The layout frame holds all 23 widgets; the two bars span six rows.
    const std::string layout = call({"winfo", "children", window}).to_list().at(0).str();
    // The 19 widgets with a text, the two bars, the entry and the combo box make 23, so a widget
    // added without an entry in the table above is noticed here.
    EXPECT_EQ(call({"winfo", "children", layout}).to_list().size(), 23u);
    std::vector<std::string> bars;
    for (const auto& frame : folio::testing::widgets_of_class(layout, "Frame")) {
      const auto grid = grid_of(frame);
      EXPECT_EQ(grid.at("-rowspan"), "6");
      EXPECT_EQ(grid.at("-sticky"), "ns");
      EXPECT_EQ(grid.at("-padx"), "5");
      EXPECT_EQ(call({frame, "cget", "-background"}).str(), "#999999");
      EXPECT_EQ(call({frame, "cget", "-width"}).to_int(), 3);
      bars.push_back(grid.at("-column"));
    }
    // The bars stand in the columns left free between the groups: 2 between the file commands and
    // the theme, 5 between the theme and the global commands.
    EXPECT_EQ(bars, (std::vector<std::string>{"2", "5"}));

    const auto entry_grid = grid_of(entry(window));
    EXPECT_EQ(entry_grid.at("-row") + "," + entry_grid.at("-column"), "3,4");
    EXPECT_EQ(call({entry(window), "cget", "-width"}).to_int(), 18);
    EXPECT_EQ(call({entry(window), "get"}).str(), "");
    const auto combo_grid = grid_of(combo(window));
    EXPECT_EQ(combo_grid.at("-row") + "," + combo_grid.at("-column"), "2,4");
    EXPECT_EQ(call({combo(window), "cget", "-width"}).to_int(), 15);
    // The state "normal" lets a name be typed as well as picked, which the colour cases rely on.
    EXPECT_EQ(call({combo(window), "cget", "-state"}).str(), "normal");
    EXPECT_EQ(call({combo(window), "get"}).str(), "");
    // Tk gives -1 when the text of the combo box matches no entry of its list, so nothing is
    // preselected.
    EXPECT_EQ(call({combo(window), "current"}).to_int(), -1);
    const auto values = call({combo(window), "cget", "-values"}).to_list();
    // An ASSERT, because front() and back() below need a list that is not empty.
    ASSERT_EQ(values.size(), 17u);
    EXPECT_EQ(values.front().str(), "紅色");
    EXPECT_EQ(values.back().str(), "黑色");
  });
}

TEST_F(SettingsWindowTest, ACustomColourWithBlanksBecomesTheToolBarColourAndItsLine) {
  run([&] {
    const std::string window = open_settings();
    // The combo box is filled as well, to show that the entry wins: the result has to be #FF8800
    // and not the green of the list.
    call({combo(window), "set", "綠色"});
    type_custom(window, " #FF8800\t");
    EXPECT_TRUE(press(window, "更改按鍵條顏色").empty());
    EXPECT_EQ(app().themes->tool_bar_color, "#FF8800");
    EXPECT_EQ(tool_bar_colour(), "#FF8800");
    // The blank and the tab around the colour are gone, its capitals are kept, and the line is
    // added at the end of the file in quotation marks. The older SetToolBarColor line is not
    // replaced.
    EXPECT_TRUE(file().ends_with("\r\nSetToolBarColor>{\"#FF8800\"}\r\n")) << file();
    // The inputs keep their texts.
    EXPECT_EQ(call({entry(window), "get"}).str(), " #FF8800\t");

    // Emptying the entry lets the combo box decide; a typed name counts.
    type_custom(window, "");
    press(window, "更改按鍵條顏色");
    EXPECT_EQ(tool_bar_colour(), "#09ff00");
    // Both lines are present: each change appends a line, so the file holds the history and the
    // later line is the current colour.
    EXPECT_TRUE(file().ends_with("SetToolBarColor>{\"#FF8800\"}\r\nSetToolBarColor>{\"#09ff00\"}\r\n"));
  });
}

TEST_F(SettingsWindowTest, AColourCommandWithNothingChosenChangesNothing) {
  run([&] {
    const std::string window = open_settings();
    const std::string before = file();
    // Copying into the base type takes a snapshot of the values; a reference would change along
    // with the theme and the comparison below could not fail.
    const ThemeValues themes = *app().themes;
    const std::string canvas = app().fmr->bg();
    // Nothing at all, five digits instead of six, and six digits without the "#". The combo box is
    // still empty, so there is no second source to fall back on.
    for (const char* typed : {"", "#12345", "ff8800"}) {
      type_custom(window, typed);
      for (const char* button : {"更改按鍵條顏色", "更改背景顏色", "更改主選項顏色"}) {
        EXPECT_TRUE(press(window, button).empty());
      }
    }
    // The entry still holds "ff8800" from the last pass of the loop, so this press meets an
    // unusable text in both inputs.
    call({combo(window), "set", "不是顏色"});
    press(window, "更改背景顏色");
    EXPECT_EQ(file(), before);
    // The cast picks the comparison of the plain values, matching the type of the snapshot.
    EXPECT_EQ(static_cast<const ThemeValues&>(*app().themes), themes);
    EXPECT_EQ(app().fmr->bg(), canvas);
    EXPECT_EQ(tool_bar_colour(), themes.tool_bar_color);
  });
}

TEST_F(SettingsWindowTest, BackgroundAndOptionColoursRepaintTheCanvasAndTheDefaultShowsAgain) {
  run([&] {
    const std::string window = open_settings();
    // Reads the colours at each call, so the same lambda can be used after every change; the
    // expectations below imply six option buttons.
    const auto button_colours = [&] {
      std::vector<std::string> out;
      for (const auto& path : app().btn_list) out.push_back(tk::ThemedButton::at(path)->fg_color());
      return out;
    };
    type_custom(window, "#abcdef");
    press(window, "更改背景顏色");
    EXPECT_EQ(app().fmr->bg(), "#abcdef");
    // The option colour of the file (#203040) stays in front.
    EXPECT_EQ(button_colours(), std::vector<std::string>(6, "#203040"));

    // #fff8db is the default colour. Choosing it for the options does not paint them with it: an
    // option colour equal to the default gives way to the canvas colour, so the buttons turn
    // #abcdef.
    type_custom(window, "#fff8db");
    press(window, "更改主選項顏色");
    EXPECT_EQ(button_colours(), std::vector<std::string>(6, "#abcdef"));
    // The entry still holds #fff8db, so now the canvas gets the default too and the buttons, which
    // follow it, change again without a command of their own.
    press(window, "更改背景顏色");
    EXPECT_EQ(app().themes->main_label_background_color, "#fff8db");
    EXPECT_EQ(app().fmr->bg(), "#fff8db");
    EXPECT_EQ(button_colours(), std::vector<std::string>(6, "#fff8db"));
    // One line for each of the three presses, in the order they were made; choosing the default
    // colour is stored like any other colour.
    EXPECT_TRUE(file().ends_with(crlf({"SetBackgroundColor>{\"#abcdef\"}", "SetMainOptionsColor>{\"#fff8db\"}",
                                       "SetBackgroundColor>{\"#fff8db\"}"})));
  });
}

TEST_F(SettingsWindowTest, TheResetsRemoveExactlyTheirLinesAndRestoreTheDefaults) {
  run([&] {
    const std::string window = open_settings();
    EXPECT_EQ(press(window, "重置背景"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "背景重置成功!"}}));
    // Three lines go: the wallpaper, the background colour, although blanks stand before it, and
    // the option colour. The lower-case setbackgroundcolor line stays, so the match ignores
    // leading blanks but not the case of the letters.
    EXPECT_EQ(file(), crlf({"# config", "Add>{a}~{/opt/a}", "SetToolBarColor>{#304050}",
                            "setbackgroundcolor>{#405060}"}));
    const ThemeValues defaults = Themes::defaults();
    EXPECT_EQ(app().themes->main_label_background_color, defaults.main_label_background_color);
    EXPECT_EQ(app().themes->main_options_background_color, defaults.main_options_background_color);
    // The reset leaves no path at all, which differs from an empty string.
    EXPECT_EQ(app().themes->fmr_wallpaper_path, std::nullopt);
    EXPECT_EQ(app().themes->tool_bar_color, "#304050");
    EXPECT_EQ(app().fmr->bg(), "#fff8db");
    EXPECT_TRUE(canvas_items().empty());
    for (const auto& path : app().btn_list) {
      EXPECT_EQ(tk::ThemedButton::at(path)->fg_color(), "#fff8db");
      EXPECT_EQ(tk::ThemedButton::at(path)->bg_color(), "#fff8db");
    }
    // The confirmation box takes the focus away; the command has to give it back to the settings
    // window.
    EXPECT_EQ(call({"focus"}).str(), window);

    EXPECT_EQ(press(window, "重置按鍵條顏色"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "按鍵條顏色重置成功!"}}));
    // Only the tool bar line goes this time, so the two resets do not touch each other's lines.
    EXPECT_EQ(file(), crlf({"# config", "Add>{a}~{/opt/a}", "setbackgroundcolor>{#405060}"}));
    EXPECT_EQ(app().themes->tool_bar_color, "#ffe05e");
    EXPECT_EQ(tool_bar_colour(), "#ffe05e");
  });
}

// An extension the image library does not list is refused for its
// extension; a file of a listed one that cannot be opened as a picture gets
// a box of its own that names it and says why. Neither changes anything.
TEST_F(SettingsWindowTest, AWallpaperIsRefusedUnlessItsExtensionIsListedAndThePictureOpens) {
  using image::ImageError;
  using image::ImageFault;
  // Declared outside run() so that the files exist for as long as the program may read them.
  folio::testing::TempDir pictures;
  // A sound picture under an upper-case extension: nothing but the spelling of the extension can
  // be the reason it is refused.
  const fs::path upper = pictures.path() / "sea.PNG";
  const fs::path damaged = pictures.path() / "damaged.png";
  const fs::path fake = pictures.path() / "fake.png";
  const fs::path huge = pictures.path() / "huge.tif";
  const fs::path folder = pictures.path() / "folder.png";
  const fs::path missing = pictures.path() / "missing.png";
  fs::copy_file(kPictures / "rgba.png", upper);
  fs::copy_file(kPictures / "damaged.png", damaged);
  folio::testing::write_bytes(fake, "these are words, not a picture\n");
  // The file claims 30000 x 30000, which is 900,000,000 pixels, and has to be refused for its
  // size.
  folio::testing::write_bytes(huge, folio::testing::tiff_claiming(30000, 30000));
  // A folder with a picture's extension passes the extension check, so it needs a refusal of its
  // own.
  fs::create_directory(folder);
  run([&] {
    const std::string window = open_settings();
    const std::string before = file();
    const std::optional<std::string> path_before = app().themes->fmr_wallpaper_path;
    const std::vector<std::string> items_before = canvas_items();
    // The first three stop at the extension, and their text ends with the extension found, which
    // is nothing for an empty path or a name without a dot. The other five pass that check. Their
    // expected text is built with the settings function itself, so the case pins down which fault
    // is reported, not the wording.
    const std::pair<std::string, std::string> cases[] = {
        {upper.string(), "不支援的圖片格式 .PNG"},
        {"", "不支援的圖片格式 "},
        {(pictures.path() / "sea").string(), "不支援的圖片格式 "},
        {damaged.string(), settings::unreadable_picture_text(damaged.string(), ImageError("", ImageFault::damaged))},
        {fake.string(), settings::unreadable_picture_text(fake.string(), ImageError("", ImageFault::not_a_picture))},
        {huge.string(), settings::unreadable_picture_text(huge.string(), ImageError::too_large(30000, 30000))},
        {folder.string(), settings::unreadable_picture_text(folder.string(), ImageError("", ImageFault::folder))},
        {missing.string(), settings::unreadable_picture_text(missing.string(), ImageError("", ImageFault::missing))},
    };
    for (const auto& [chosen, text] : cases) {
      SCOPED_TRACE(chosen);
      EXPECT_EQ(choose_wallpaper(window, chosen), (std::vector<BoxSeen>{{BoxKind::error, "錯誤", text}}));
      EXPECT_EQ(call({"focus"}).str(), window);
    }
    EXPECT_EQ(file(), before);
    EXPECT_EQ(app().themes->fmr_wallpaper_path, path_before);
    EXPECT_EQ(canvas_items(), items_before);
    const auto dialogs = tk::dialog_seam::shown();
    // One dialog for each case, eight in all: a refusal does not ask for another file by itself.
    // The ASSERT also guards the index 0 below.
    ASSERT_EQ(dialogs.size(), std::size(cases));
    EXPECT_EQ(dialogs[0].kind, tk::dialog_seam::Kind::open_file);
    EXPECT_EQ(dialogs[0].request.title, "");
    // The dialog belongs to the settings window.
    for (const auto& dialog : dialogs) EXPECT_EQ(dialog.parent, window);
  });
}

// A pipe or a device named as a picture (a link to /dev/zero, say) is
// refused with a box before anything of it is read: a pipe would otherwise
// keep the opening waiting for a writer for ever, and /dev/zero never ends.
// The box comes within the suite's wait limit.
TEST_F(SettingsWindowTest, AWallpaperThatIsNoRegularFileIsRefusedWithABox) {
  using image::ImageError;
  using image::ImageFault;
  folio::testing::TempDir pictures;
  const fs::path fifo = pictures.path() / "pipe.png";
  // Without the pipe the case would merely test a missing file, so it stops here if the pipe
  // cannot be made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = pictures.path() / "zero.png";
  fs::create_symlink("/dev/zero", zero);
  run([&] {
    const std::string window = open_settings();
    const std::string before = file();
    for (const fs::path& chosen : {fifo, zero}) {
      SCOPED_TRACE(chosen.filename().string());
      // The polling below reads the list of shown boxes, so what an earlier pass left must not be
      // taken for this one's.
      tk::box_seam::clear();
      tk::dialog_seam::answer_next(chosen.string());
      folio::testing::invoke(folio::testing::widget_with_text(window, "更換背景圖片"));
      std::vector<BoxSeen> boxes;
      // Each look moves the boxes into `boxes` and clears the list, so a box is not counted twice.
      // wait_until reports a failure instead of blocking, which leaves room to free a stuck
      // reader.
      const bool boxed = folio::testing::wait_until([&] {
        for (const auto& b : tk::box_seam::shown()) boxes.push_back({b.kind, b.title, b.text});
        tk::box_seam::clear();
        return !boxes.empty();
      });
      if (!boxed) {
        // Let a reader waiting on the pipe see it end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // Without a reader, a non-blocking open for writing fails and there is nothing to close.
        // With one, opening and closing wakes it with an end of file, so the program can still
        // finish.
        if (writer >= 0) ::close(writer);
      }
      // Checked after the pipe has been freed, because the ASSERT leaves the lambda at once.
      ASSERT_TRUE(boxed);
      MainWindowRun::settle();
      const std::string text =
          settings::unreadable_picture_text(chosen.string(), ImageError("", ImageFault::not_a_file));
      EXPECT_EQ(boxes, (std::vector<BoxSeen>{{BoxKind::error, "錯誤", text}}));
    }
    EXPECT_EQ(file(), before);
    EXPECT_EQ(app().themes->fmr_wallpaper_path, "/nowhere/old.png");
  });
}

// While the chosen picture is opened the windows keep answering (another
// command of the window runs meanwhile), and nothing is stored or shown
// yet; only the last choice is taken, and a reset meanwhile drops it.
TEST_F(SettingsWindowTest, APictureIsOpenedWhileTheWindowKeepsAnsweringAndOnlyTheLastChoiceIsTaken) {
  folio::testing::TempDir pictures;
  const fs::path first = pictures.path() / "first.png";
  const fs::path second = pictures.path() / "second.png";
  fs::copy_file(kPictures / "wide.png", first);
  fs::copy_file(kPictures / "rgba.png", second);
  run([&] {
    const std::string window = open_settings();
    // From here on a chosen picture stays in the state of being opened until release(), which
    // makes the moment in between observable.
    main_window::wallpaper_seam::hold();
    for (const fs::path& chosen : {first, second}) {
      tk::dialog_seam::answer_next(chosen.string());
      EXPECT_TRUE(press(window, "更換背景圖片").empty());
    }
    // The first choice is still counted although the second has overtaken it; being superseded
    // does not stop its opening.
    EXPECT_EQ(main_window::wallpapers_opening(), 2);
    type_custom(window, "#123456");
    EXPECT_TRUE(press(window, "更改按鍵條顏色").empty());
    EXPECT_EQ(tool_bar_colour(), "#123456");
    EXPECT_EQ(app().themes->fmr_wallpaper_path, "/nowhere/old.png");
    // Taken after the colour command, so the check after the release can show that the wallpaper
    // line is the single addition.
    const std::string coloured = file();
    EXPECT_TRUE(coloured.ends_with(crlf({"setbackgroundcolor>{#405060}", "SetToolBarColor>{\"#123456\"}"})));

    const auto boxes = folio::testing::boxes_shown([] {
      // The release and the settling happen inside boxes_shown, as the boxes appear once the
      // opening can go on.
      main_window::wallpaper_seam::release();
      MainWindowRun::settle();
    });
    // Two boxes belong to one accepted wallpaper, the confirmation and a warning. A first choice
    // that was also taken would add to them.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (BoxSeen{BoxKind::info, "資訊", "背景圖片更換成功!"}));
    EXPECT_EQ(app().themes->fmr_wallpaper_path, second.string());
    EXPECT_EQ(file(), coloured + crlf({"SetBackground>{\"" + second.string() + "\"}"}));
    EXPECT_EQ(canvas_items(), std::vector<std::string>{"image"});

    // A reset while a choice is being opened: the choice is dropped.
    main_window::wallpaper_seam::hold();
    tk::dialog_seam::answer_next(first.string());
    EXPECT_TRUE(press(window, "更換背景圖片").empty());
    // The reset shows its own box while `first` is still held, so it does not wait for the
    // opening.
    EXPECT_EQ(press(window, "重置背景"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "背景重置成功!"}}));
    EXPECT_TRUE(folio::testing::boxes_shown([] {
                  main_window::wallpaper_seam::release();
                  MainWindowRun::settle();
                }).empty());
    EXPECT_EQ(app().themes->fmr_wallpaper_path, std::nullopt);
    EXPECT_TRUE(canvas_items().empty());
    // The ">" in the search text matters: "SetBackground" alone would also match a
    // SetBackgroundColor line.
    EXPECT_EQ(file().find("SetBackground>"), std::string::npos);
  });
}

// The window may go while the box that confirms a new wallpaper waits (the
// program ends from the tray or the command port): the choice is kept, and
// nothing more is shown for the window that went.
TEST_F(SettingsWindowTest, AWindowDestroyedWhileItsWallpaperBoxWaitsShowsNothingMore) {
  folio::testing::TempDir pictures;
  const fs::path picture = pictures.path() / "wide.png";
  fs::copy_file(kPictures / "wide.png", picture);
  run([&] {
    const std::string window = open_settings();
    // With default answers on, the box would be answered without waiting; here it has to stay open
    // until its window is destroyed.
    tk::box_seam::answer_unscripted_by_default(false);
    // Looks every 10 ms for the box on the screen, and destroys its window.
    struct Watch {
      std::string window;
      bool done = false;
      // Kept in the struct so that the function can pass itself to the next timer.
      std::function<void()> look;
    };
    auto watch = std::make_shared<Watch>();
    watch->window = window;
    // A weak pointer, because the function is stored in the object it refers to: a shared one
    // would form a cycle that is never freed. A timer that fires after the watch has gone finds
    // nothing and returns.
    watch->look = [weak = std::weak_ptr<Watch>(watch)] {
      const auto w = weak.lock();
      if (!w || w->done) return;
      if (tk::box_seam::open_boxes().empty()) {
        // A timer fires once, so each look that finds no box arms the next one.
        tk::after(10, "box watch", w->look);
        return;
      }
      // Marked before the window is destroyed, so a look that ran during that call would do
      // nothing.
      w->done = true;
      call({"destroy", w->window});
    };
    tk::after(10, "box watch", watch->look);
    // Returns once the box has ended with its window; no answer is given to it.
    const auto boxes = choose_wallpaper(window, picture.string());
    EXPECT_TRUE(watch->done);
    // The warning that normally follows the confirmation is missing, as the window it belongs to
    // no longer exists.
    EXPECT_EQ(boxes, (std::vector<BoxSeen>{{BoxKind::info, "資訊", "背景圖片更換成功!"}}));
    EXPECT_FALSE(call({"winfo", "exists", window}).to_bool());
    EXPECT_EQ(app().themes->fmr_wallpaper_path, picture.string());
  });
}

TEST_F(SettingsWindowTest, AValidWallpaperIsDrawnStoredAndSurvivesARestart) {
  folio::testing::TempDir pictures;
  // The name holds a blank and characters outside ASCII, which must come back from config.ini
  // unchanged.
  const fs::path picture = pictures.path() / "海 邊.png";
  fs::copy_file(kPictures / "wide.png", picture);
  // Declared outside both runs: it carries the file of the first program to the second.
  std::string written;
  run(
      [&] {
        const std::string window = open_settings();
        const auto boxes = choose_wallpaper(window, picture.string());
        // Stops before the indexing below if a box is missing. It leaves the lambda alone, so
        // `written` then stays empty and the second run fails as well.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0], (BoxSeen{BoxKind::info, "資訊", "背景圖片更換成功!"}));
        EXPECT_EQ(boxes[1].kind, BoxKind::warning);
        EXPECT_EQ(boxes[1].title, "資訊");
        EXPECT_EQ(call({"focus"}).str(), window);
        EXPECT_EQ(canvas_items(), std::vector<std::string>{"image"});
        EXPECT_EQ(app().themes->fmr_wallpaper_path, picture.string());
        EXPECT_TRUE(file().ends_with("\r\nSetBackground>{\"" + picture.string() + "\"}\r\n"));
        written = file();
      },
      std::nullopt);
  // The first program goes before the toolkit is shut down, since its windows belong to that
  // toolkit.
  program_.reset();
  // A second program in this process: a fresh toolkit, as a new start has.
  tk::shutdown();
  tk::init("folioware-test");
  run([&] {
    EXPECT_EQ(app().themes->fmr_wallpaper_path, picture.string());
    EXPECT_EQ(canvas_items(), std::vector<std::string>{"image"});
    ASSERT_TRUE(app().fmr->image);
    // The picture on the canvas has the width of the frame, so the stored wallpaper was also
    // scaled again at the start.
    EXPECT_EQ(app().fmr->image->width(), app().fmr->width);
  }, written);
}

// A picture whose path config.ini could not give back as it is (a ">" would
// make the line unreadable, a quotation mark would be read away) is refused
// with a box, and nothing is stored or drawn.
TEST_F(SettingsWindowTest, AWallpaperPathThatConfigIniCannotHoldIsRefused) {
  folio::testing::TempDir pictures;
  const fs::path arrow = pictures.path() / "a>b.png";
  const fs::path apostrophe = pictures.path() / "it's.png";
  // Both are sound pictures with a listed extension, so the path is the one thing left to object
  // to.
  fs::copy_file(kPictures / "rgba.png", arrow);
  fs::copy_file(kPictures / "rgba.png", apostrophe);
  run([&] {
    const std::string window = open_settings();
    const std::string before = file();
    const std::optional<std::string> path_before = app().themes->fmr_wallpaper_path;
    const std::vector<std::string> items_before = canvas_items();
    for (const fs::path& chosen : {arrow, apostrophe}) {
      SCOPED_TRACE(chosen);
      tk::dialog_seam::answer_next(chosen.string());
      // press() does not settle, so the box has to come within the command itself, before the
      // picture is opened in the background.
      EXPECT_EQ(press(window, "更換背景圖片"),
                (std::vector<BoxSeen>{{BoxKind::error, "錯誤",
                                       "無法使用此背景圖片! 圖片的路徑含有設定檔無法保存的字元(如 \">\" 或引號)，"
                                       "請將圖片改名或移到其他資料夾後再試一次。"}}));
      EXPECT_EQ(call({"focus"}).str(), window);
    }
    EXPECT_EQ(file(), before);
    EXPECT_EQ(app().themes->fmr_wallpaper_path, path_before);
    EXPECT_EQ(canvas_items(), items_before);
  });
}

TEST_F(SettingsWindowTest, UpdatingTheFileConfirmsOrReportsTheFailure) {
  run([&] {
    const std::string window = open_settings();
    EXPECT_EQ(press(window, "更新設定檔"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "更新成功!"}}));
    // The header line is replaced by the current header, and the six commands keep their order and
    // their spelling, including the lower-case one. The blanks before SetBackgroundColor are
    // dropped.
    EXPECT_EQ(file(), config::data() + crlf({"Add>{a}~{/opt/a}", "SetBackground>{\"/nowhere/old.png\"}",
                                             "SetBackgroundColor>{#102030}", "SetMainOptionsColor>{#203040}",
                                             "SetToolBarColor>{#304050}", "setbackgroundcolor>{#405060}"}));
    // Updating needs an existing file: with it gone the command reports an error instead of
    // writing a new one.
    fs::remove(app::cfg_path());
    EXPECT_EQ(press(window, "更新設定檔"), (std::vector<BoxSeen>{{BoxKind::error, "錯誤", "更新設定檔失敗。"}}));
  });
}

TEST_F(SettingsWindowTest, ResettingTheFileConfirmsAndKeepsTheValuesInMemory) {
  run([&] {
    const std::string window = open_settings();
    EXPECT_EQ(press(window, "重置設定檔"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "清理設定檔成功!"}}));
    // Only the header is left in the file, yet the checks below find the tool bar colour and the
    // book "a" still in memory: the reset does not reload the program.
    EXPECT_EQ(file(), config::data());
    EXPECT_EQ(app().themes->tool_bar_color, "#304050");
    EXPECT_TRUE(app().OpenBook->check_if_book_exist("a"));
    EXPECT_EQ(call({"focus"}).str(), window);
  });
}

// Passes an empty argument list in place of the usual --no-background, because there must be a
// schedule thread to replace.
TEST_F(SettingsWindowTest, TheScheduleRestartRunsOffTheUiThreadAndConfirmsWhenItHasReturned) {
  run(
      [&] {
        const std::string window = open_settings();
        const background::ScheduleThread* before = nullptr;
        {
          // The restart replaces the pointer on another thread, so it is read under its mutex. The
          // block ends the lock before the button is pressed; holding it on would keep the restart
          // from getting through.
          std::lock_guard lock(FoliowareInternals::schedule_thread_mutex(app()));
          before = app().schedule_thread.get();
        }
        ASSERT_TRUE(before && before->started());
        // The press returns before the restart's second is over: the box,
        // which follows the restart, has not come yet.
        EXPECT_TRUE(press(window, "重啟排程").empty());
        // The box is raised after work on another thread, so events are served until it is there.
        serve_until([] { return !tk::box_seam::shown().empty(); });
        EXPECT_EQ(tk::box_seam::shown().at(0).text, "排程已重新啟動!");
        std::lock_guard lock(FoliowareInternals::schedule_thread_mutex(app()));
        // The old pointer is compared, not followed, as the restart has replaced the object it
        // pointed to.
        EXPECT_NE(app().schedule_thread.get(), before);
        EXPECT_TRUE(app().schedule_thread->started());
      },
      kConfig, {});
}

TEST_F(SettingsWindowTest, TheScheduleRestartConfirmsAlsoWithoutTheBackgroundProgram) {
  run([&] {
    const std::string window = open_settings();
    // The waiting is part of the lambda, so what is logged while the restart runs off the UI
    // thread is collected too. The fixture's default arguments switch the background off, and the
    // user still gets the same confirmation.
    const auto lines = folio::testing::logged_lines([&] {
      press(window, "重啟排程");
      serve_until([] { return !tk::box_seam::shown().empty(); });
    });
    EXPECT_EQ(tk::box_seam::shown().at(0).title, "資訊");
    EXPECT_EQ(tk::box_seam::shown().at(0).text, "排程已重新啟動!");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[info]呼叫reset_schedule_thread重啟後台，但已設定no_background自動忽略操作"),
              lines.end());
  });
}

// While the debug window exists it captures standard output, where the test
// writes its failures: what the test checks is gathered first and checked
// once the application object and its debug window have gone.
TEST_F(SettingsWindowTest, TheDebugWindowIsOfferedOnceAndThenShownWithoutAQuestion) {
  std::vector<BoxSeen> after_no, after_yes, second_press;
  // Each flag starts with the opposite of the value expected of it, so a step that was never
  // reached fails its check.
  bool mode_after_no = true, window_after_no = true, mode_after_yes = false, same_window = false;
  std::string state_after_second;
  run([&] {
    const std::string window = open_settings();
    after_no = press(window, "打開除錯視窗", tk::BoxAnswer::no);
    mode_after_no = app().debug_mode;
    window_after_no = static_cast<bool>(app().debug_window);

    after_yes = press(window, "打開除錯視窗", tk::BoxAnswer::yes);
    mode_after_yes = app().debug_mode;
    // Leaves the remaining results at their starting values, which the checks after the run then
    // report.
    if (!app().debug_window) return;
    const std::string debug = app().debug_window->window();
    // Hidden first, so that finding it "normal" later proves that the second press brought it
    // back.
    call({"wm", "withdraw", debug});
    // A second settings window shows the same debug window, asking nothing.
    const std::string second = open_settings();
    second_press = press(second, "打開除錯視窗");
    // Serves events until the window is shown; its state may not change within the press itself.
    tk::run_until([&] { return call({"wm", "state", debug}).str() == "normal"; });
    state_after_second = call({"wm", "state", debug}).str();
    same_window = app().debug_window->window() == debug;
  });
  // Destroys the application object and its debug window, which gives standard output back before
  // the first check can write to it.
  program_.reset();
  ASSERT_EQ(after_no.size(), 1u);
  EXPECT_EQ(after_no[0].title, "資訊");
  EXPECT_TRUE(after_no[0].text.ends_with("您確定要開啟除錯(視窗)模式嗎?"));
  EXPECT_FALSE(mode_after_no);
  EXPECT_FALSE(window_after_no);
  // Answering "no" is not remembered: the second press asks the same question again.
  EXPECT_EQ(after_yes, after_no);
  EXPECT_TRUE(mode_after_yes);
  EXPECT_TRUE(second_press.empty());
  EXPECT_EQ(state_after_second, "normal");
  EXPECT_TRUE(same_window);
}

TEST_F(SettingsWindowTest, TwoWindowsKeepTheirOwnColourInputs) {
  run([&] {
    const std::string first = open_settings();
    const std::string second = open_settings();
    type_custom(first, "#111111");
    call({combo(second), "set", "紅色"});
    // The entry of the second window is empty, so its combo box decides and gives #ff0000. If the
    // windows shared their entry, the #111111 typed into the first would win here.
    press(second, "更改按鍵條顏色");
    EXPECT_EQ(tool_bar_colour(), "#ff0000");
    press(first, "更改按鍵條顏色");
    EXPECT_EQ(tool_bar_colour(), "#111111");
  });
}

TEST_F(SettingsWindowTest, TheNetworkDriveAsksForAFolderAfterTheNoticeAndMapsIt) {
  folio::testing::TempDir bin;
  folio::testing::write_file(bin.path() / "net",
                             "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + (bin.path() / "calls").string() +
                                 "'\n[ \"$2\" = 'B:' ] && exit 0\nexit 2\n",
                             0755);
  // Kept so that the last line of the case can restore it, with a usable value in case none was
  // set.
  const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str(), 1);
  run([&] {
    const std::string window = open_settings();
    // An empty answer is a cancelled dialog: the notice is still shown, but the command is never
    // run, so its list of calls does not exist.
    tk::dialog_seam::answer_next("");
    EXPECT_EQ(press(window, "掛載網路硬碟"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "請選擇一個網路硬碟"}}));
    EXPECT_FALSE(fs::exists(bin.path() / "calls"));

    tk::dialog_seam::answer_next("//server/share/dir");
    // The notice comes first; the mapping's own notice and result follow
    // from its thread.
    EXPECT_EQ(press(window, "掛載網路硬碟"), (std::vector<BoxSeen>{{BoxKind::info, "資訊", "請選擇一個網路硬碟"}}));
    // Both boxes come from the mapping's own thread. The notice gathered by press() is not among
    // them, so index 0 is the progress text.
    serve_until([] { return tk::box_seam::shown().size() >= 2; });
    const auto shown = tk::box_seam::shown();
    EXPECT_EQ(shown.at(0).text, "正在掛載中...");
    EXPECT_EQ(shown.at(1).text, "掛載成功!\n網路硬碟已掛載到B:/");
    // Two calls: A: is tried first and fails, then B: succeeds and the search stops. The slashes
    // of the chosen folder have become backslashes, the form the command takes.
    EXPECT_EQ(read_bytes(bin.path() / "calls"),
              "use|A:|\\\\server\\share\\dir|/persistent:yes|use|B:|\\\\server\\share\\dir|/persistent:yes|");
    EXPECT_EQ(tk::dialog_seam::shown().at(0).kind, tk::dialog_seam::Kind::directory);
    EXPECT_EQ(tk::dialog_seam::shown().at(0).parent, window);
  });
  ::setenv("PATH", path.c_str(), 1);
}

// The desktop is a member, so it is in place before SetUp and before the program starts, and lasts
// until the program has been used for the last time in the case.
class SettingsDesktopTest : public SettingsWindowTest {
 protected:
  folio::testing::HermeticDesktop desktop_;
};

TEST_F(SettingsDesktopTest, TheFileAndTheProgramFolderOpenWithTheDefaultApplication) {
  run([&] {
    const std::string window = open_settings();
    EXPECT_TRUE(press(window, "編輯設定檔").empty());
    // The file is opened by another process that may finish after the press has returned, so the
    // record is waited for.
    auto records = desktop_.wait_for_records(1);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 1u);
    EXPECT_TRUE(records[0][0] == app::cfg_path() || records[0][0] == "file://" + app::cfg_path()) << records[0][0];

    // The program folder, not the working directory's assets folder.
    EXPECT_TRUE(press(window, "打開工具根目錄").empty());
    // Records add up, so the second press is complete when there are two; both are flattened into
    // one list before the folder is looked for.
    records = desktop_.wait_for_records(2);
    std::vector<std::string> opened;
    for (const auto& r : records) opened.insert(opened.end(), r.begin(), r.end());
    const bool folder = std::any_of(opened.begin(), opened.end(), [](const std::string& o) {
      return fs::path(o.starts_with("file://") ? o.substr(7) : o) == fs::path(app::root_dir());
    });
    EXPECT_TRUE(folder) << ::testing::PrintToString(opened);

    // With config.ini gone, nothing opens and no box is shown.
    fs::remove(app::cfg_path());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(press(window, "編輯設定檔").empty());
    // The failure is not silent: something is written to standard error even though the user sees
    // no box.
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    // Still the two records from before, so no third opening was started.
    EXPECT_EQ(desktop_.records().size(), 2u);
  });
}

}  // namespace
}  // namespace folio
