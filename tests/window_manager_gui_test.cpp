// The windows under a real window manager (openbox): every toplevel carries
// the program's class, a window shown again comes forward and where it stood,
// a box shown while the main window maps stays above it, and every dialog and
// box stands above the window that asked for it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/folioware.h"
#include "books/edit_book.h"
#include "books/open_book.h"
#include "caching/cache_window.h"
#include "diagnostics/debug_window.h"
#include "job_window/marquee_seam.h"
#include "main_window/life_cycle.h"
#include "qmxextra.h"
#include "runtime/log.h"
#include "search/search_window.h"
#include "support/book_windows.h"
#include "support/config_files.h"
#include "support/desktop.h"
#include "support/job_windows.h"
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
using folio::testing::press_keys;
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

// What a toplevel's wrapper tells the window manager about the program.
struct Marks {
  std::string cls;                     // WM_CLASS
  std::optional<long> pid;             // _NET_WM_PID
  std::optional<std::string> machine;  // WM_CLIENT_MACHINE
  bool operator==(const Marks&) const = default;
  friend void PrintTo(const Marks& m, std::ostream* out) {
    *out << "{class " << m.cls << ", pid " << (m.pid ? std::to_string(*m.pid) : "(none)") << ", machine "
         << m.machine.value_or("(none)") << "}";
  }
};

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

  // The program's toplevels, boxes included, from the bottom of the window
  // manager's stacking to its top.
  std::vector<std::string> program_stacking() {
    std::vector<std::pair<std::ptrdiff_t, std::string>> placed;
    const auto order = folio::testing::stacking_order();
    std::vector<std::string> windows = folio::testing::toplevels();
    windows.insert(windows.begin(), ".");
    for (const std::string& window : windows) {
      const auto at = std::find(order.begin(), order.end(), wrapper_of(window));
      if (at != order.end()) placed.emplace_back(at - order.begin(), window);
    }
    std::sort(placed.begin(), placed.end());
    std::vector<std::string> out;
    for (auto& [position, window] : placed) out.push_back(window);
    return out;
  }
  // Where the keys go: the window manager's and the toolkit's focus are in
  // `window`.
  bool has_keyboard(const std::string& window) {
    return folio::testing::keyboard_focus() == wrapper_of(window) && active_window() == wrapper_of(window) &&
           call({"focus"}).str().starts_with(window);
  }
  // A box that is open now, with that title; empty when there is none.
  static std::string box_titled(const std::string& title) {
    for (const std::string& box : tk::box_seam::open_boxes()) {
      if (call({"winfo", "exists", box}).to_bool() && call({"wm", "title", box}).str() == title) return box;
    }
    return {};
  }
  // The middle of a widget on the screen.
  static std::pair<int, int> middle_of(const std::string& widget) {
    call({"update", "idletasks"});
    return {call({"winfo", "rootx", widget}).to_int() + call({"winfo", "width", widget}).to_int() / 2,
            call({"winfo", "rooty", widget}).to_int() + call({"winfo", "height", widget}).to_int() / 2};
  }
  // A point of `window` that no other toplevel of the program covers.
  std::optional<std::pair<int, int>> free_point_of(const std::string& window) {
    const auto covered = [&](int x, int y) {
      for (const std::string& other : program_stacking()) {
        if (other == window || !call({"winfo", "ismapped", other}).to_bool()) continue;
        // The frame around it: a generous margin for the title bar and borders.
        const int left = call({"winfo", "rootx", other}).to_int() - 10;
        const int top = call({"winfo", "rooty", other}).to_int() - 40;
        const int right = left + call({"winfo", "width", other}).to_int() + 20;
        const int bottom = top + call({"winfo", "height", other}).to_int() + 50;
        if (x >= left && x < right && y >= top && y < bottom) return true;
      }
      return false;
    };
    const int left = call({"winfo", "rootx", window}).to_int();
    const int top = call({"winfo", "rooty", window}).to_int();
    const int width = call({"winfo", "width", window}).to_int();
    const int height = call({"winfo", "height", window}).to_int();
    // From the middle outward.
    for (int ring = 0; ring < 8; ++ring) {
      for (int i = -ring; i <= ring; ++i) {
        for (int j = -ring; j <= ring; ++j) {
          const int x = left + width / 2 + width * i / 16;
          const int y = top + height / 2 + height * j / 16;
          if (!covered(x, y)) return std::pair{x, y};
        }
      }
    }
    return std::nullopt;
  }

  // What became of a box or dialog that a test acts on from inside its own
  // wait (a box's, the input dialog's).
  struct VisitState {
    std::string window;
    bool ended = false;      // answered or closed
    bool left_open = false;  // still open long after the test acted: the test closed it
  };
  using Visit = std::shared_ptr<VisitState>;
  // Calls `act` with the window that `find` names, once it names one, from
  // inside the window's wait. A window still open ten seconds later is closed
  // (a box with its first button), so that the test goes on.
  static Visit visit(std::function<std::string()> find, std::function<void(const std::string&)> act) {
    auto visit = std::make_shared<VisitState>();
    folio::testing::when([find] { return !find().empty(); },
                         [visit, find, act = std::move(act)] {
                           visit->window = find();
                           act(visit->window);
                           const auto give_up = std::chrono::steady_clock::now() + folio::testing::wait_limit();
                           folio::testing::when(
                               [visit, give_up] {
                                 return !call({"winfo", "exists", visit->window}).to_bool() ||
                                        std::chrono::steady_clock::now() > give_up;
                               },
                               [visit] {
                                 if (call({"winfo", "exists", visit->window}).to_bool()) {
                                   visit->left_open = true;
                                   const auto buttons = folio::testing::widgets_of_class(visit->window, "TButton");
                                   if (buttons.empty()) {
                                     call({"destroy", visit->window});
                                   } else {
                                     call({buttons.front(), "invoke"});
                                   }
                                 }
                                 visit->ended = true;
                               });
                         });
    return visit;
  }
  // Waits until a visit has ended and its window is gone.
  bool ended(const Visit& v) {
    return wait_for([&] { return v->ended && !call({"winfo", "exists", v->window}).to_bool(); });
  }
  // The open box whose text begins with `text`.
  static std::function<std::string()> box_saying(const std::string& text) {
    return [text] {
      for (const std::string& box : tk::box_seam::open_boxes()) {
        if (call({"winfo", "exists", box + ".msg"}).to_bool() &&
            call({box + ".msg", "cget", "-text"}).str().starts_with(text)) {
          return box;
        }
      }
      return std::string();
    };
  }
  static std::function<std::string()> box_titled_(const std::string& title) {
    return [title] { return box_titled(title); };
  }
  // The input dialog of `window`, once it is on the screen.
  static std::function<std::string()> input_dialog_of(const std::string& window) {
    return [window] {
      for (const std::string& top : folio::testing::toplevels()) {
        if (top.starts_with(window + ".") && !folio::testing::widgets_of_class(top, "Entry").empty() &&
            call({"winfo", "viewable", top}).to_bool()) {
          return top;
        }
      }
      return std::string();
    };
  }
  // Opens a window with a button of the main window's canvas or tool bar and
  // returns it.
  static std::string opened_by(const std::function<void()>& press) {
    const auto before = folio::testing::toplevels();
    press();
    const auto after = folio::testing::toplevels();
    return after.size() > before.size() ? after.back() : std::string();
  }
  static std::function<void()> function_button(const char* text) {
    return [text] {
      folio::testing::invoke(folio::testing::widget_with_text(folio::testing::MainWindowRun::canvas(), text));
    };
  }
  static std::function<void()> tool_button(std::size_t index) {
    return [index] {
      tk::ThemedButton::at(folio::testing::MainWindowRun::children(folio::testing::MainWindowRun::tool_bar()).at(index))
          ->invoke();
    };
  }
  // Clicks a list's row where it stands on the screen.
  static void click_row(const std::string& list, int row) {
    call({"update", "idletasks"});
    call({list, "see", row});
    const auto box = call({list, "bbox", row}).to_list();
    ASSERT_EQ(box.size(), 4u);
    folio::testing::click_at(call({"winfo", "rootx", list}).to_int() + box[0].to_int() + box[2].to_int() / 2,
                             call({"winfo", "rooty", list}).to_int() + box[1].to_int() + box[3].to_int() / 2);
  }
  static std::string joined(const std::vector<std::string>& windows) {
    std::string out;
    for (const std::string& w : windows) out += (out.empty() ? "" : " ") + w;
    return out;
  }

  static inline std::unique_ptr<folio::testing::Openbox> openbox_;
};

TEST_F(WindowManagerTest, OpenBookBringsThePickerForwardOverTheMainWindow) {
  show_main_window();
  OpenBook picker({.root_dir = root_, .cfg_path = cfg_path(), .reparse_quietly = [&] { reparse(picker); }});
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

// Every toplevel carries the program's class, and the process and the
// machine it belongs to, so that the window manager groups the windows and
// can offer to end a program that hangs: the windows, the input dialog, a box
// and the toolkit's own folder dialog.
TEST_F(WindowManagerTest, EveryToplevelCarriesTheProgramsClassItsProcessAndItsMachine) {
  const auto marks_of = [this](const std::string& window) {
    const auto w = wrapper_of(window);
    return Marks{class_of(w), folio::testing::cardinal_property(w, "_NET_WM_PID"),
                 folio::testing::string_property(w, "WM_CLIENT_MACHINE")};
  };
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const Marks ours{"Folioware", static_cast<long>(::getpid()), std::string(host)};

  show_main_window();
  OpenBook picker({.root_dir = root_, .cfg_path = cfg_path(), .reparse_quietly = [&] { reparse(picker); }});
  picker.open_book_main_window();
  const std::string manager = build_edit_book_window(
      {.registry = picker, .owner = ".", .icon_path = (assets() / "edit_book.ico").string(), .reparse_quietly = [] {}});
  std::vector<std::string> windows{".", picker.window(), manager};
  ASSERT_TRUE(wait_for([&] { return managed(".") && managed(picker.window()) && managed(manager); }));

  // A dialog and a box, looked at while they are open.
  std::optional<Marks> dialog_marks, box_marks, folder_dialog_marks;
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
                         dialog_marks = marks_of(dialog);
                         call({"destroy", dialog});
                       });
  tk::Var answer;
  qmx_input_window(manager, answer.name(), "修改書籍名稱", "輸入新書籍名稱", "修改");
  folio::testing::when([] { return !tk::box_seam::open_boxes().empty(); },
                       [&] {
                         const std::string box = tk::box_seam::open_boxes().back();
                         wait_for([&] { return managed(box); });
                         box_marks = marks_of(box);
                         call({box + ".ok", "invoke"});
                       });
  tk::show_info("資訊", "更新成功!");
  const std::string folder_dialog = manager + ".__tk_choosedir";
  folio::testing::when([&] { return viewable(folder_dialog); },
                       [&] {
                         wait_for([&] { return managed(folder_dialog); });
                         folder_dialog_marks = marks_of(folder_dialog);
                         call({folder_dialog + ".contents.f2.cancel", "invoke"});
                       });
  tk::choose_directory(manager);

  for (const std::string& window : windows) EXPECT_EQ(marks_of(window), ours) << window;
  EXPECT_EQ(dialog_marks, ours);
  EXPECT_EQ(box_marks, ours);
  ASSERT_TRUE(folder_dialog_marks.has_value());
  EXPECT_EQ(folder_dialog_marks->pid, ours.pid);
  EXPECT_EQ(folder_dialog_marks->machine, ours.machine);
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

// The boxes that end a search and a copy, and the refresh button's box, take
// the keys at once, as every other box does: Return, Escape and space each
// close them without a Tab first.
TEST_F(WindowManagerTest, TheBoxesAtTheEndOfASearchACopyAndARefreshTakeTheKeys) {
  const std::filesystem::path tree = root_.parent_path() / "tree";
  const std::filesystem::path copies = root_.parent_path() / "copies";
  std::filesystem::create_directories(tree / "sub");
  folio::testing::write_bytes(tree / "sub" / "a.exe", "x");
  std::filesystem::create_directories(copies);
  folio::testing::MainWindowRun program({"--no-background"});
  ASSERT_TRUE(program.run([&] {
    folio::testing::MainWindowRun::settle();
    ASSERT_TRUE(wait_for([&] { return managed(".") && active_window() == wrapper_of("."); }));
    const std::string search = opened_by(function_button("快速搜索"));
    ASSERT_FALSE(search.empty());
    tk::dialog_seam::answer_next(tree.string());
    folio::testing::invoke(folio::testing::widget_with_text(search, "修改搜索路徑"));
    const std::string cache = opened_by(function_button("緩存書籍檔案"));
    ASSERT_FALSE(cache.empty());
    tk::dialog_seam::answer_next(tree.string());
    folio::testing::invoke(folio::testing::widget_with_text(cache, "更改緩存來源"));
    tk::dialog_seam::answer_next(copies.string());
    folio::testing::invoke(folio::testing::widget_with_text(cache, "更改緩存目的地"));
    const std::string refresh =
        folio::testing::MainWindowRun::children(folio::testing::MainWindowRun::tool_bar()).at(2);
    ASSERT_TRUE(wait_for([&] { return managed(search) && managed(cache); }));

    const struct {
      std::string window;  // brought forward before the button is clicked
      std::string button;
      const char* text;  // the box's text begins so
    } cases[] = {
        {search, folio::testing::widget_with_text(search, "開始搜索"), "搜索成功!"},
        {cache, folio::testing::widget_with_text(cache, "開始緩存"), "緩存成功!"},
        {".", refresh, "配置檔案刷新成功!"},
    };
    for (const auto& c : cases) {
      for (const char* key : {"Return", "Escape", "space"}) {
        SCOPED_TRACE(std::string(c.text) + " " + key);
        tk::Toplevel::existing(c.window).show();
        ASSERT_TRUE(wait_for([&] { return has_keyboard(c.window); }));
        bool took_keys = false;
        const Visit box = visit(box_saying(c.text), [&](const std::string& box) {
          took_keys = wait_for([&] { return has_keyboard(box); });
          if (took_keys) press_keys(key);
        });
        const auto [x, y] = middle_of(c.button);
        folio::testing::click_at(x, y);
        ASSERT_TRUE(ended(box));
        EXPECT_TRUE(took_keys);
        EXPECT_FALSE(box->left_open);
      }
    }
    call({"destroy", search, cache});
  }));
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(folio::testing::wait_limit()));
}

// A box blocks every other window of the program. A click on one of them
// brings the box forward with the keyboard, as on other desktops, rather than
// raising a window that then ignores every click: the error box of an
// opening from the picker, and the settings window's confirmation of a new
// wallpaper, each with a click on the main window.
TEST_F(WindowManagerTest, AClickOnAWindowThatABoxBlocksBringsTheBoxForward) {
  folio::testing::MainWindowRun program({"--no-background"},
                                        folio::testing::crlf({"# config", "Add>{gone}~{/opt/folioware-gone/gone}"}));
  ASSERT_TRUE(program.run([&] {
    folio::testing::MainWindowRun::settle();
    ASSERT_TRUE(wait_for([&] { return managed(".") && active_window() == wrapper_of("."); }));
    function_button("OpenBook")();
    const std::string picker = program.app().OpenBook->window();
    const std::string settings = opened_by(tool_button(1));
    ASSERT_FALSE(settings.empty());
    ASSERT_TRUE(wait_for([&] { return managed(picker) && managed(settings); }));
    const std::string picture = (program.assets() / "folioware.png").string();
    const struct {
      std::string window;
      std::function<void()> press;
      const char* text;  // the box's text begins so
    } cases[] = {
        {picker,
         [&] {
           call({folio::testing::widgets_of_class(picker, "Listbox").at(0), "selection", "set", 0});
           folio::testing::invoke(folio::testing::widget_with_text(picker, "開啟"));
         },
         "指定的書籍/程式無法打開"},
        {settings,
         [&] {
           tk::dialog_seam::answer_next(picture);
           folio::testing::invoke(folio::testing::widget_with_text(settings, "更換背景圖片"));
         },
         "背景圖片更換成功!"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      tk::Toplevel::existing(c.window).show();
      ASSERT_TRUE(wait_for([&] { return has_keyboard(c.window); }));
      bool clicked = false, forward = false;
      std::string stacked;
      const Visit box = visit(box_saying(c.text), [&](const std::string& box) {
        wait_for([&] { return managed(box) && has_keyboard(box); });
        const auto point = free_point_of(".");
        if (!point) return;
        folio::testing::click_at(point->first, point->second);
        clicked = folio::testing::sync_with_window_manager();
        forward = wait_for([&] { return program_stacking().back() == box && has_keyboard(box); });
        stacked = joined(program_stacking());
        // The wallpaper's hint that follows answers itself.
        tk::box_seam::answer_next(tk::BoxAnswer::ok);
        press_keys("Return");
      });
      c.press();
      ASSERT_TRUE(ended(box));
      EXPECT_TRUE(clicked);
      EXPECT_TRUE(forward) << "stacked " << stacked << ", the keyboard at " << call({"focus"}).str();
      EXPECT_FALSE(box->left_open);
      tk::box_seam::clear();
    }
    call({"destroy", settings});
  }));
}

// A window is not closed under its own box: its close button brings the box
// forward instead, Alt+F4 then closes the box (the window that has the
// keyboard), and the window closes once its box is gone.
TEST_F(WindowManagerTest, AWindowIsNotClosedUnderItsBox) {
  const std::filesystem::path tree = root_.parent_path() / "tree";
  std::filesystem::create_directories(tree);
  folio::testing::write_bytes(tree / "a.exe", "x");
  folio::testing::MainWindowRun program({"--no-background"});
  ASSERT_TRUE(program.run([&] {
    folio::testing::MainWindowRun::settle();
    ASSERT_TRUE(wait_for([&] { return managed(".") && active_window() == wrapper_of("."); }));
    const std::string search = opened_by(function_button("快速搜索"));
    ASSERT_FALSE(search.empty());
    tk::dialog_seam::answer_next(tree.string());
    folio::testing::invoke(folio::testing::widget_with_text(search, "修改搜索路徑"));
    ASSERT_TRUE(wait_for([&] { return managed(search) && has_keyboard(search); }));

    bool forward = false, kept = false;
    std::string stacked;
    const Visit box = visit(box_saying("搜索成功!"), [&](const std::string& box) {
      wait_for([&] { return managed(box) && has_keyboard(box); });
      folio::testing::close_by_window_manager(wrapper_of(search));
      folio::testing::sync_with_window_manager();
      forward =
          wait_for([&] { return tk::window_exists(search) && program_stacking().back() == box && has_keyboard(box); });
      kept = tk::window_exists(search);
      stacked = joined(program_stacking());
      press_keys("Alt+F4");
    });
    folio::testing::invoke(folio::testing::widget_with_text(search, "開始搜索"));
    ASSERT_TRUE(ended(box));
    EXPECT_TRUE(kept);
    EXPECT_TRUE(forward) << "stacked " << stacked;
    EXPECT_FALSE(box->left_open);
    EXPECT_TRUE(tk::window_exists(search));
    if (!tk::window_exists(search)) return;
    folio::testing::close_by_window_manager(wrapper_of(search));
    EXPECT_TRUE(wait_for([&] { return !tk::window_exists(search); }));
  }));
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(folio::testing::wait_limit()));
}

// A warning of the configuration reader, shown when a re-timing in the
// schedule editor parses config.ini again, belongs to the editor: it stands
// above it with the keyboard, not under it over the main window.
TEST_F(WindowManagerTest, TheReadersWarningAfterARetimeStandsAboveTheScheduleEditor) {
  folio::testing::MainWindowRun program(
      {"--no-background"},
      folio::testing::crlf({"# config", "Add>{a}~{/opt/a}", "AutoOpen>[a]~[FORMAT-A=Week:1Hour:1Min:1]"}));
  ASSERT_TRUE(program.run([&] {
    folio::testing::MainWindowRun::settle();
    ASSERT_TRUE(wait_for([&] { return managed(".") && active_window() == wrapper_of("."); }));
    const std::string editor = opened_by(function_button("排程編輯器"));
    ASSERT_FALSE(editor.empty());
    ASSERT_TRUE(wait_for([&] { return managed(editor) && has_keyboard(editor); }));
    // A line the reader cannot use, written by hand meanwhile.
    folio::testing::write_bytes(program.dir() / "config.ini",
                                folio::testing::read_bytes(program.dir() / "config.ini") + "not a command\r\n");
    const auto lists = folio::testing::widgets_of_class(editor, "Listbox");
    const auto entries = folio::testing::widgets_of_class(editor, "Entry");
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(entries.size(), 2u);
    call({lists[0], "selection", "set", 0});
    call({lists[1], "selection", "set", 0});
    call({entries[0], "delete", 0, "end"});
    call({entries[0], "insert", 0, "3:8:30"});
    call({entries[1], "delete", 0, "end"});

    std::optional<Standing> seen;
    const Visit box = visit(box_titled_("警告"), [&](const std::string& box) {
      seen = standing(box, editor);
      // The two confirmations of the new time that follow answer themselves.
      tk::box_seam::answer_next(tk::BoxAnswer::ok);
      tk::box_seam::answer_next(tk::BoxAnswer::ok);
      press_keys("Return");
    });
    folio::testing::invoke(folio::testing::widget_with_text(editor, "更改排定時間"));
    ASSERT_TRUE(ended(box));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, kAboveItsWindow);
    EXPECT_FALSE(box->left_open);
    // The warning first, then the confirmations.
    const auto shown = tk::box_seam::shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "警告");
    EXPECT_EQ(shown[1].text, "更改成功!");
  }));
}

// The input dialog's entry has the keyboard when the dialog opens; Return is
// its button, and Escape closes it with the variable's text as it was.
TEST_F(WindowManagerTest, TheInputDialogsEntryTakesTheKeys) {
  show_main_window();
  const tk::Toplevel manager(".", {.title = "管理書籍", .geometry = "600x400+200+150", .kind = "editbook"});
  manager.show();
  ASSERT_TRUE(wait_for([&] { return managed(".") && managed(manager.path()) && has_keyboard(manager.path()); }));
  const struct {
    const char* before;
    const char* key;
    const char* after;
  } cases[] = {{"", "Return", "abc"}, {"", "KP_Enter", "abc"}, {"old", "Escape", "old"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    tk::Var name{tk::Obj(c.before)};
    bool typed_into_entry = false;
    const Visit dialog = visit(input_dialog_of(manager.path()), [&](const std::string& dialog) {
      const std::string entry = folio::testing::widgets_of_class(dialog, "Entry").at(0);
      typed_into_entry = wait_for([&] { return has_keyboard(dialog) && call({"focus"}).str() == entry; });
      folio::testing::type_text("abc");
      press_keys(c.key);
    });
    qmx_input_window(manager.path(), name.name(), "修改書籍名稱", "輸入新書籍名稱", "修改");
    EXPECT_TRUE(typed_into_entry);
    EXPECT_FALSE(dialog->left_open);
    EXPECT_EQ(name.str(), c.after);
  }
}

// A new name acts on the book the rename dialog was opened for. Text selected
// in the dialog's entry (Tab, then Shift+Tab) takes no selection from the
// book list, nor from the picker's: config.ini and the list end alike, and
// nothing is logged as an error.
TEST_F(WindowManagerTest, ANewNameActsOnTheBookTheDialogWasOpenedFor) {
  std::string log;
  struct Sink {
    LogSink former;
    ~Sink() { set_log_sink(std::move(former)); }
  } sink{set_log_sink([&log](std::string_view text, bool) { log += text; })};
  folio::testing::MainWindowRun program({"--no-background"},
                                        folio::testing::crlf({"# config", "Add>{a}~{/opt/a}", "Add>{b}~{/opt/b}"}));
  ASSERT_TRUE(program.run([&] {
    folio::testing::MainWindowRun::settle();
    ASSERT_TRUE(wait_for([&] { return managed(".") && active_window() == wrapper_of("."); }));
    // A book chosen in the picker first.
    function_button("OpenBook")();
    const std::string picker = program.app().OpenBook->window();
    ASSERT_TRUE(wait_for([&] { return managed(picker) && has_keyboard(picker); }));
    const std::string picker_list = folio::testing::widgets_of_class(picker, "Listbox").at(0);
    ASSERT_TRUE(wait_for([&] { return call({picker_list, "size"}).to_int() == 2; }));
    click_row(picker_list, 1);
    ASSERT_TRUE(wait_for([&] { return call({picker_list, "curselection"}).str() == "1"; }));

    const std::string manager = opened_by(function_button("管理書籍"));
    ASSERT_FALSE(manager.empty());
    ASSERT_TRUE(wait_for([&] { return managed(manager) && has_keyboard(manager); }));
    const std::string list = folio::testing::widgets_of_class(manager, "Listbox").at(0);
    ASSERT_TRUE(wait_for([&] { return call({list, "size"}).to_int() == 2; }));
    click_row(list, 0);
    ASSERT_TRUE(wait_for([&] { return call({list, "curselection"}).str() == "0"; }));

    bool typed_into_entry = false;
    const Visit dialog = visit(input_dialog_of(manager), [&](const std::string& dialog) {
      const std::string entry = folio::testing::widgets_of_class(dialog, "Entry").at(0);
      typed_into_entry = wait_for([&] { return has_keyboard(dialog) && call({"focus"}).str() == entry; });
      folio::testing::type_text("x");
      press_keys("Tab");
      press_keys("Shift+Tab");  // back in the entry, its text selected
      folio::testing::type_text("renamed");
      tk::box_seam::answer_next(tk::BoxAnswer::ok);  // the confirmation
      press_keys("Return");
    });
    folio::testing::invoke(folio::testing::widget_with_text(manager, "更改名稱"));
    ASSERT_TRUE(ended(dialog));
    EXPECT_TRUE(typed_into_entry);
    EXPECT_FALSE(dialog->left_open);
    const auto shown = tk::box_seam::shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "修改成功!");
    const std::string file = folio::testing::read_bytes(program.dir() / "config.ini");
    EXPECT_NE(file.find("Add>{renamed}~{/opt/a}\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("Add>{b}~{/opt/b}\r\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("Add>{a}"), std::string::npos) << file;
    EXPECT_EQ(folio::testing::listbox_rows(list), (std::vector<std::string>{"b > /opt/b", "renamed > /opt/a"}));
    EXPECT_EQ(call({picker_list, "curselection"}).str(), "1");
  }));
  EXPECT_EQ(log.find("[err]"), std::string::npos) << log;
}

}  // namespace
}  // namespace folio::books
