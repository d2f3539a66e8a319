// The windows under a real window manager (openbox): every toplevel carries
// the program's class, a window shown again comes forward and where it stood,
// a box shown while the main window maps stays above it, and every dialog and
// box stands above the window that asked for it.
#include <chrono>
#include <memory>
#include <string>
#include <tuple>

#include "app/folioware.h"
#include "books/edit_book.h"
#include "books/open_book.h"
#include "caching/cache_window.h"
#include "diagnostics/debug_window.h"
#include "job_window/marquee_seam.h"
#include "main_window/life_cycle.h"
#include "qmxextra.h"
#include "search/search_window.h"
#include "support/book_windows.h"
#include "support/config_files.h"
#include "support/desktop.h"
#include "support/main_window_run.h"
#include "support/waits.h"
#include "support/widgets.h"
#include "support/window_manager.h"
#include "tk/host_internal.h"
#include "tk/window.h"

// After the test framework: X11 defines None, which it uses as a name.
#include <tk.h>
#include <X11/Xlib.h>

namespace folio::books {
namespace {

using folio::testing::active_window;
using folio::testing::class_of;
using folio::testing::frame_position;
using folio::testing::move_by_window_manager;
using folio::testing::stands_above;
using folio::testing::transient_for;
using tk::call;

// The X window that the window manager manages for a toplevel: Tk's
// wrapper, the parent of the toplevel's own window.
folio::testing::XWindowId wrapper_of(const std::string& path) {
  Tcl_Interp* ip = tk::interp();
  Tk_Window tkwin = Tk_NameToWindow(ip, path.c_str(), Tk_MainWindow(ip));
  if (!tkwin || Tk_WindowId(tkwin) == None) return None;
  return folio::testing::managed_window_of(Tk_WindowId(tkwin));
}

// Serves events until `done` holds or the suite's wait limit has passed
// (openbox, just started for the suite's first test, can take seconds on a
// loaded machine).
// The answer is the look that ended the wait: a window manager that restacks
// meanwhile does not turn a state that was reached into a failure here.
bool wait_for(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + folio::testing::wait_limit();
  bool held = false;
  tk::run_until([&] {
    held = done();
    return held || std::chrono::steady_clock::now() > end;
  });
  return held;
}

// One openbox for the test binary's display, started before the first test
// of this suite and ended after its last: a window manager that came and went
// between tests would leave its marks on the root window.
class WindowManagerTest : public folio::testing::BookWindowsTest {
 protected:
  static void SetUpTestSuite() { openbox_ = std::make_unique<folio::testing::Openbox>(); }
  static void TearDownTestSuite() { openbox_.reset(); }

  void SetUp() override {
    BookWindowsTest::SetUp();
    if (!openbox_->installed()) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    ASSERT_TRUE(openbox_->running()) << "openbox did not start";
    // Boxes are shown for real here, and answered by the tests.
    tk::box_seam::answer_unscripted_by_default(false);
  }

  // The main window as the program shows it at start.
  void show_main_window() {
    const auto main = tk::Toplevel::existing(".");
    main.set_title("萬卷匣");
    main.set_geometry("800x600+0+0");
    main.show();
  }
  bool managed(const std::string& path) {
    const Window w = wrapper_of(path);
    const auto order = folio::testing::stacking_order();
    return w != None && std::find(order.begin(), order.end(), w) != order.end();
  }
  bool viewable(const std::string& path) {
    return call({"winfo", "exists", path}).to_bool() && call({"winfo", "viewable", path}).to_bool();
  }

  // Where a dialog or box stands against the window that asked for it, looked
  // at while it is open.
  struct Standing {
    bool managed = false;
    bool above = false;           // in the window manager's stacking
    bool top_of_program = false;  // last in `wm stackorder .`
    bool transient = false;       // transient for the window that asked
    bool child = false;           // a widget below that window
    bool focused = false;         // the program's focus is inside it
    std::string stack_order;      // the program's windows, bottom to top: shown, not compared
    bool operator==(const Standing& o) const {
      return std::tie(managed, above, top_of_program, transient, child, focused) ==
             std::tie(o.managed, o.above, o.top_of_program, o.transient, o.child, o.focused);
    }
    friend void PrintTo(const Standing& s, std::ostream* out) {
      *out << "{managed " << s.managed << ", above " << s.above << ", top of program " << s.top_of_program
           << ", transient " << s.transient << ", child " << s.child << ", focused " << s.focused << "}";
      if (!s.stack_order.empty()) *out << " stacked " << s.stack_order;
    }
  };
  static constexpr Standing kAboveItsWindow{true, true, true, true, true, true};
  Standing standing(const std::string& dialog, const std::string& window) {
    Standing seen;
    wait_for([&] {
      seen.managed = managed(dialog);
      seen.above = stands_above(wrapper_of(dialog), wrapper_of(window));
      const tk::Obj stacked = call({"wm", "stackorder", "."});
      const auto order = stacked.to_list();
      seen.top_of_program = !order.empty() && order.back().str() == dialog;
      seen.stack_order = stacked.str();
      seen.transient = transient_for(wrapper_of(dialog)) == wrapper_of(window);
      seen.child = dialog.starts_with(window + ".");
      seen.focused = call({"focus"}).str().starts_with(dialog);
      return seen == kAboveItsWindow;
    });
    return seen;
  }

  static inline std::unique_ptr<folio::testing::Openbox> openbox_;
};

TEST_F(WindowManagerTest, OpenBookBringsThePickerForwardOverTheMainWindow) {
  show_main_window();
  OpenBook picker({root_, cfg_path(), [&] { reparse(picker); }});
  picker.open_book_main_window();
  ASSERT_TRUE(wait_for([&] { return managed(".") && managed(picker.window()); }));
  ASSERT_TRUE(wait_for([&] { return stands_above(wrapper_of(picker.window()), wrapper_of(".")); }));

  // The user brings the main window forward: the picker is behind it now.
  tk::Toplevel::existing(".").show();
  ASSERT_TRUE(wait_for([&] { return stands_above(wrapper_of("."), wrapper_of(picker.window())); }));

  picker.open_book_main_window();
  EXPECT_TRUE(wait_for([&] { return stands_above(wrapper_of(picker.window()), wrapper_of(".")); }));
  EXPECT_TRUE(wait_for([&] { return active_window() == wrapper_of(picker.window()); }));
}

TEST_F(WindowManagerTest, AWarningShownWhileTheMainWindowMapsStaysAboveIt) {
  show_main_window();
  bool above_main = false;
  folio::testing::XWindowId master = None;
  folio::testing::when([] { return !tk::box_seam::open_boxes().empty(); },
                       [&] {
                         const std::string box = tk::box_seam::open_boxes().back();
                         wait_for([&] { return managed(box) && managed("."); });
                         above_main = wait_for([&] { return stands_above(wrapper_of(box), wrapper_of(".")); });
                         master = transient_for(wrapper_of(box));
                         call({box + ".ok", "invoke"});
                       });
  tk::show_warning("警告", "設定檔中有無法辨識的行");
  EXPECT_TRUE(above_main);
  EXPECT_EQ(master, wrapper_of("."));
}

// A notice of work that goes on in the background (a mapping, a command from
// the port) comes while the user works in another program: it stands above the
// program's window on top, and does not pull the main window over it.
TEST_F(WindowManagerTest, ANoticeShownWhileTheProgramHasNoFocusStandsAboveItsTopWindow) {
  show_main_window();
  const tk::Toplevel settings(".", {.title = "設定", .geometry = "560x300+100+100", .kind = "settings"});
  settings.show();
  ASSERT_TRUE(wait_for([&] { return managed(".") && managed(settings.path()); }));
  ASSERT_TRUE(wait_for([&] { return stands_above(wrapper_of(settings.path()), wrapper_of(".")); }));
  // The user turns to another program.
  Display* display = Tk_Display(Tk_MainWindow(tk::interp()));
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  ASSERT_TRUE(wait_for([] { return call({"focus"}).str().empty(); }));

  folio::testing::XWindowId master = None;
  bool above_settings = false, main_behind = false;
  folio::testing::when([] { return !tk::box_seam::open_boxes().empty(); },
                       [&] {
                         const std::string box = tk::box_seam::open_boxes().back();
                         wait_for([&] { return managed(box); });
                         master = transient_for(wrapper_of(box));
                         above_settings = wait_for([&] { return stands_above(wrapper_of(box), wrapper_of(settings.path())); });
                         main_behind = stands_above(wrapper_of(settings.path()), wrapper_of("."));
                         call({box + ".ok", "invoke"});
                       });
  qmx_message_with_timeout("正在掛載中...", "Network Drive Util", "info", 5000);
  EXPECT_EQ(master, wrapper_of(settings.path()));
  EXPECT_TRUE(above_settings);
  EXPECT_TRUE(main_behind);
}

TEST_F(WindowManagerTest, EveryToplevelCarriesTheProgramsClass) {
  show_main_window();
  OpenBook picker({root_, cfg_path(), [&] { reparse(picker); }});
  picker.open_book_main_window();
  const std::string manager = build_edit_book_window({picker, ".", (assets() / "edit_book.ico").string(), [] {}});
  std::vector<std::string> windows{".", picker.window(), manager};
  ASSERT_TRUE(wait_for([&] { return managed(".") && managed(picker.window()) && managed(manager); }));

  // A dialog and a box, looked at while they are open.
  std::string dialog_class;
  std::string box_class;
  // The input dialog is the manager's own toplevel child, built whole once
  // it has its button.
  const auto dialog_of = [manager] {
    auto dialogs = folio::testing::widgets_of_class(manager, "Folioware");
    std::erase(dialogs, manager);
    return dialogs.empty() || folio::testing::widgets_of_class(dialogs[0], "Button").empty() ? std::string()
                                                                                              : dialogs[0];
  };
  folio::testing::when([dialog_of] { return !dialog_of().empty(); },
                       [&] {
                         const std::string dialog = dialog_of();
                         wait_for([&] { return managed(dialog); });
                         dialog_class = class_of(wrapper_of(dialog));
                         call({"destroy", dialog});
                       });
  tk::Var answer;
  qmx_input_window(manager, answer.name(), "修改書籍名稱", "輸入新書籍名稱", "修改");
  folio::testing::when([] { return !tk::box_seam::open_boxes().empty(); },
                       [&] {
                         const std::string box = tk::box_seam::open_boxes().back();
                         wait_for([&] { return managed(box); });
                         box_class = class_of(wrapper_of(box));
                         call({box + ".ok", "invoke"});
                       });
  tk::show_info("資訊", "更新成功!");

  for (const std::string& window : windows) EXPECT_EQ(class_of(wrapper_of(window)), "Folioware") << window;
  EXPECT_EQ(dialog_class, "Folioware");
  EXPECT_EQ(box_class, "Folioware");
}

TEST_F(WindowManagerTest, SearchAndCachingWindowsComeForwardAndTheirWarningsStayAboveThem) {
  show_main_window();
  ASSERT_TRUE(wait_for([&] { return managed("."); }));
  BookRegistry registry(cfg_path());
  const std::string search = search::build_search_window(
      {.registry = registry, .icon_path = (assets() / "search.ico").string(), .debug_mode = [] { return false; }});
  const std::string cache = caching::build_cache_window(
      {.owner = ".", .icon_path = (assets() / "download2.ico").string(), .debug_mode = [] { return false; }});
  for (const std::string& window : {search, cache}) {
    SCOPED_TRACE(window);
    tk::Toplevel::existing(window).show();
    ASSERT_TRUE(wait_for([&] { return managed(window); }));
    EXPECT_TRUE(wait_for([&] { return stands_above(wrapper_of(window), wrapper_of(".")); }));
    EXPECT_EQ(class_of(wrapper_of(window)), "Folioware");
    // Start with no folder chosen: the warning, a box of the main window,
    // still comes above the window whose button was pressed; afterwards
    // that window has the focus again.
    bool box_above = false;
    folio::testing::when([] { return !tk::box_seam::open_boxes().empty(); },
                         [&] {
                           const std::string box = tk::box_seam::open_boxes().back();
                           wait_for([&] { return managed(box); });
                           box_above = wait_for([&] { return stands_above(wrapper_of(box), wrapper_of(window)); });
                           call({box + ".ok", "invoke"});
                         });
    folio::testing::invoke(folio::testing::widget_with_text(window, window == search ? "開始搜索" : "開始緩存"));
    EXPECT_TRUE(box_above);
    EXPECT_TRUE(wait_for([&] { return call({"focus"}).str().starts_with(window); }));
  }
  call({"destroy", search, cache});
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(folio::testing::wait_limit()));
}

// A window manager places a window mapped again as it would a new one;
// the main window goes back where it stood, also after the user moved it.
TEST_F(WindowManagerTest, TheMainWindowComesBackWhereItStoodAfterAHideAndAShow) {
  const auto main = tk::Toplevel::existing(".");
  main.set_title("萬卷匣");
  main.set_geometry("640x400");  // the window manager places it
  main.show();
  ASSERT_TRUE(wait_for([&] { return managed("."); }));
  const auto hide_and_show = [&] {
    main_window::hide_main_window();  // the close box
    EXPECT_TRUE(wait_for([] { return !call({"winfo", "ismapped", "."}).to_bool(); }));
    main_window::show_main_window();  // the tray, the command port, a second start
    EXPECT_TRUE(wait_for([&] { return call({"winfo", "ismapped", "."}).to_bool() && managed("."); }));
  };

  std::pair<int, int> placed{-1, -1};
  ASSERT_TRUE(wait_for([&] {
    const auto now = frame_position(wrapper_of("."));
    const bool settled = now == placed;
    placed = now;
    return settled && now.first >= 0;
  }));
  const std::pair<int, int> moved{417, 233};
  ASSERT_NE(placed, moved);
  for (const auto& where : {placed, moved}) {
    SCOPED_TRACE(::testing::Message() << where.first << "," << where.second);
    if (where == moved) move_by_window_manager(wrapper_of("."), moved.first, moved.second);
    ASSERT_TRUE(wait_for([&] { return frame_position(wrapper_of(".")) == where; }));
    for (int round = 0; round < 2; ++round) {
      hide_and_show();
      EXPECT_TRUE(wait_for([&] { return frame_position(wrapper_of(".")) == where; }))
          << frame_position(wrapper_of(".")).first << ","
          << frame_position(wrapper_of(".")).second;
    }
  }
}

TEST_F(WindowManagerTest, TheDebugWindowOfADebugRunOpensInFrontOfTheMainWindow) {
  folio::testing::MainWindowRun program({"--debug-mode", "--no-background"});
  bool in_front = false, active = false, still_in_front = false;
  ASSERT_TRUE(program.run([&] {
    const std::string debug = program.app().debug_window->window();
    ASSERT_TRUE(wait_for([&] { return managed(".") && managed(debug); }));
    in_front = wait_for([&] { return stands_above(wrapper_of(debug), wrapper_of(".")); });
    active = wait_for([&] { return active_window() == wrapper_of(debug); });
    // Nothing brings the main window forward afterwards.
    const auto until = std::chrono::steady_clock::now() + folio::testing::quiet_spell(std::chrono::milliseconds(800));
    tk::run_until([&] { return std::chrono::steady_clock::now() > until; });
    still_in_front = stands_above(wrapper_of(debug), wrapper_of(".")) && active_window() == wrapper_of(debug);
  }));
  EXPECT_TRUE(in_front);
  EXPECT_TRUE(active);
  EXPECT_TRUE(still_in_front);
}

TEST_F(WindowManagerTest, EveryFileAndFolderDialogStandsAboveTheWindowThatAskedForIt) {
  // The boxes around the dialogs (a notice, a refusal) answer themselves.
  tk::box_seam::answer_unscripted_by_default(true);
  folio::testing::MainWindowRun program({"--debug-mode", "--no-background"});
  ASSERT_TRUE(program.run([&] {
    folio::testing::MainWindowRun::settle();
    // The windows that ask, opened as the user opens them.
    const auto opened_by = [](const std::function<void()>& press) {
      const auto before = folio::testing::toplevels();
      press();
      folio::testing::MainWindowRun::settle();
      const auto after = folio::testing::toplevels();
      return after.size() > before.size() ? after.back() : std::string();
    };
    const auto function_button = [](const char* text) {
      return [text] {
        folio::testing::invoke(folio::testing::widget_with_text(folio::testing::MainWindowRun::canvas(), text));
      };
    };
    const std::string search = opened_by(function_button("快速搜索"));
    const std::string cache = opened_by(function_button("緩存書籍檔案"));
    const std::string settings = opened_by([] {
      const auto tools = folio::testing::MainWindowRun::children(folio::testing::MainWindowRun::tool_bar());
      tk::ThemedButton::at(tools.at(1))->invoke();
    });
    const std::string debug = program.app().debug_window->window();
    const struct {
      std::string window;
      const char* button;
      const char* dialog;
    } cases[] = {
        {search, "修改搜索路徑", "__tk_choosedir"},     {cache, "更改緩存來源", "__tk_choosedir"},
        {cache, "更改緩存目的地", "__tk_choosedir"},   {settings, "更換背景圖片", "__tk_filedialog"},
        {settings, "掛載網路硬碟", "__tk_choosedir"}, {debug, "轉存輸出", "__tk_filedialog"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.button);
      ASSERT_FALSE(c.window.empty());
      tk::Toplevel::existing(c.window).show();
      ASSERT_TRUE(wait_for([&] { return managed(c.window) && call({"focus"}).str().starts_with(c.window); }));
      // Tk names the dialog after its parent: looked for wherever it is.
      const auto dialog_of = [&] {
        for (const std::string& top : folio::testing::toplevels()) {
          if (top.ends_with(std::string(".") + c.dialog) && viewable(top)) return top;
        }
        return std::string();
      };
      std::optional<Standing> seen;
      folio::testing::when([&] { return !dialog_of().empty(); },
                           [&] {
                             const std::string dialog = dialog_of();
                             seen = standing(dialog, c.window);
                             call({dialog + ".contents.f2.cancel", "invoke"});
                           });
      folio::testing::invoke(folio::testing::widget_with_text(c.window, c.button));
      ASSERT_TRUE(seen.has_value());
      EXPECT_EQ(*seen, kAboveItsWindow);
    }
    call({"destroy", search, cache, settings});
  }));
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(folio::testing::wait_limit()));
}

TEST_F(WindowManagerTest, TheSettingsWindowsBoxesStandAboveItEvenFromAWorker) {
  // No `net` to map a drive with: every letter fails at once.
  const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", root_.c_str(), 1);
  folio::testing::MainWindowRun program({"--no-background"});
  ASSERT_TRUE(program.run([&] {
    folio::testing::MainWindowRun::settle();
    // The user opens the settings from the main window once it stands in
    // front: its own coming forward at start-up is over by then.
    ASSERT_TRUE(wait_for([&] { return managed(".") && active_window() == wrapper_of("."); }));
    const auto before = folio::testing::toplevels();
    tk::ThemedButton::at(
        folio::testing::MainWindowRun::children(folio::testing::MainWindowRun::tool_bar()).at(1))
        ->invoke();
    const std::string settings = folio::testing::toplevels().back();
    ASSERT_NE(before.size(), folio::testing::toplevels().size());
    ASSERT_TRUE(wait_for([&] { return managed(settings); }));
    const struct {
      const char* button;
      const char* title;  // of the box looked at; the others are answered
    } cases[] = {{"重置設定檔", "資訊"}, {"掛載網路硬碟", "錯誤"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.button);
      std::optional<Standing> seen;
      std::string parent;
      const auto box_titled = [title = std::string(c.title)] {
        // A notice whose time is up may be gone while still listed.
        for (const std::string& box : tk::box_seam::open_boxes()) {
          if (call({"winfo", "exists", box}).to_bool() && call({"wm", "title", box}).str() == title) return box;
        }
        return std::string();
      };
      // The mapping's notices before it close themselves.
      folio::testing::when([&] { return !box_titled().empty(); },
                           [&] {
                             const std::string box = box_titled();
                             seen = standing(box, settings);
                             parent = call({"winfo", "parent", box}).str();
                             call({box + ".ok", "invoke"});
                           });
      tk::dialog_seam::answer_next("//server/share/dir");
      folio::testing::invoke(folio::testing::widget_with_text(settings, c.button));
      // The mapping reports from its own thread.
      EXPECT_TRUE(wait_for([&] { return seen.has_value(); }));
      ASSERT_TRUE(seen.has_value());
      EXPECT_EQ(*seen, kAboveItsWindow);
      EXPECT_EQ(parent, settings);
    }
  }));
  ::setenv("PATH", path.c_str(), 1);
}

TEST_F(WindowManagerTest, TheRenameDialogOpensCentredOverTheBookManagementWindow) {
  // The refusal of the empty name afterwards answers itself.
  tk::box_seam::answer_unscripted_by_default(true);
  folio::testing::MainWindowRun program({"--no-background"}, folio::testing::crlf({"# config", "Add>{a}~{/opt/a}"}));
  ASSERT_TRUE(program.run([&] {
    folio::testing::MainWindowRun::settle();
    folio::testing::invoke(
        folio::testing::widget_with_text(folio::testing::MainWindowRun::canvas(), "管理書籍"));
    folio::testing::MainWindowRun::settle();
    const std::string manager = folio::testing::toplevels().back();
    ASSERT_EQ(call({"wm", "title", manager}).str(), "管理書籍");
    ASSERT_TRUE(wait_for([&] { return managed(manager); }));
    // Away from the screen's corner and middle alike.
    move_by_window_manager(wrapper_of(manager), 520, 300);
    ASSERT_TRUE(wait_for([&] { return frame_position(wrapper_of(manager)) == std::pair{520, 300}; }));
    // The book's row, once the list has been filled.
    const std::string list = folio::testing::widgets_of_class(manager, "Listbox").at(0);
    ASSERT_TRUE(wait_for([&] { return call({list, "size"}).to_int() == 1; }));
    call({list, "selection", "set", 0});

    std::optional<Standing> seen;
    int dx = 9999, dy = 9999;
    const auto dialog_of = [manager] {
      for (const std::string& top : folio::testing::toplevels()) {
        if (top.starts_with(manager + ".") && !folio::testing::widgets_of_class(top, "Button").empty()) return top;
      }
      return std::string();
    };
    folio::testing::when([&] { return !dialog_of().empty() && viewable(dialog_of()); },
                         [&] {
                           const std::string dialog = dialog_of();
                           seen = standing(dialog, manager);
                           const auto middle = [](const std::string& w, const char* axis) {
                             const bool x = std::string_view(axis) == "x";
                             return call({"winfo", x ? "rootx" : "rooty", w}).to_int() +
                                    call({"winfo", x ? "width" : "height", w}).to_int() / 2;
                           };
                           dx = middle(dialog, "x") - middle(manager, "x");
                           dy = middle(dialog, "y") - middle(manager, "y");
                           call({"destroy", dialog});
                         });
    folio::testing::invoke(folio::testing::widget_with_text(manager, "更改名稱"));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, kAboveItsWindow);
    EXPECT_LE(std::abs(dx), 2);
    EXPECT_LE(std::abs(dy), 2);
  }));
}

}  // namespace
}  // namespace folio::books
