// The window pattern: toplevels, typed widgets and their placement, the one
// destroy handler, steps posted to a window, timers, and the UI-thread rule.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/config_files.h"
#include "support/tk_fixture.h"
#include "support/waits.h"
#include "tk/window.h"

namespace folio::tk {
namespace {

using folio::testing::TkTest;

// Tk describes options as one flat list of names and values. In {-side left -fill both}, a search
// for -fill looks at index 0, then 2, and returns item 3. A name without a value at the end is
// passed over, and an option that is not there gives "(none)", which makes a failed check
// readable.
std::string info_value(const std::vector<Obj>& info, const std::string& option) {
  for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
    if (info[i].str() == option) return info[i + 1].str();
  }
  return "(none)";
}

using WindowTest = TkTest;

TEST_F(WindowTest, AToplevelHasTheProgramsClassTitleSizeAndCloseHandler) {
  bool closed = false;
  const Toplevel window(".", {.title = "管理書籍",
                              .geometry = "300x200",
                              .resizable = false,
                              .on_close = [&closed] { closed = true; },
                              .kind = "sample"});
  process_pending();
  EXPECT_EQ(call({"winfo", "class", window.path()}).str(), "Folioware");
  // The kind becomes part of the window's path name.
  EXPECT_NE(window.path().find(".sample"), std::string::npos);
  EXPECT_EQ(call({"wm", "title", window.path()}).str(), "管理書籍");
  EXPECT_EQ(window.width(), 300);
  EXPECT_EQ(window.height(), 200);
  EXPECT_EQ(call({"wm", "resizable", window.path()}).str(), "0 0");
  // Without a script, wm protocol returns the handler that is set, and the outer call runs it as
  // the window manager's close request would. It is run as a single word, so the handler has to be
  // a plain command name.
  call({call({"wm", "protocol", window.path(), "WM_DELETE_WINDOW"})});
  EXPECT_TRUE(closed);
  // A handler for WM_DELETE_WINDOW takes the place of Tk's own, which destroys the window. This
  // one only sets a flag, so the window stays.
  EXPECT_TRUE(window.exists());
}

TEST_F(WindowTest, AHiddenToplevelShowsWhenAskedAndHidesAgain) {
  const Toplevel window(".", {.title = "OpenBook", .hidden = true});
  // Checked before events are handled: the window must be withdrawn from the start, or it could
  // flash on the screen.
  EXPECT_EQ(window.state(), "withdrawn");
  window.show();
  process_pending();
  EXPECT_EQ(window.state(), "normal");
  window.hide();
  EXPECT_EQ(window.state(), "withdrawn");
}

TEST_F(WindowTest, ShowingAWindowAgainRaisesItAboveTheOthers) {
  // Both windows have the same size and place, so one covers the other.
  const Toplevel back(".", {.title = "back", .geometry = "200x200+0+0"});
  const Toplevel front(".", {.title = "front", .geometry = "200x200+0+0"});
  process_pending();
  call({"raise", front.path()});
  process_pending();
  // Makes sure that the order to be reversed is really there; otherwise the last check could pass
  // without show doing anything.
  ASSERT_TRUE(call({"wm", "stackorder", front.path(), "isabove", back.path()}).to_bool());
  // This window is mapped already, so mapping it again would change nothing; show has to raise it
  // too.
  back.show();
  process_pending();
  EXPECT_TRUE(call({"wm", "stackorder", back.path(), "isabove", front.path()}).to_bool());
}

TEST_F(WindowTest, AnIconThatCannotBeReadIsLoggedAndTheWindowGoesOn) {
  const std::filesystem::path missing = std::filesystem::temp_directory_path() / "no-such-icon-here.ico";
  std::string path;
  // The handle is a temporary that ends with this statement, yet the window is still there below:
  // a handle does not own its window.
  const auto lines = folio::testing::logged_lines([&] { path = Toplevel(".", {.icon = missing}).path(); });
  ASSERT_EQ(lines.size(), 1u);
  // Finding the prefix at position 0 means that the line starts with it; what follows may vary.
  EXPECT_EQ(lines[0].rfind("[err]設定視窗圖示失敗 ", 0), 0u) << lines[0];
  EXPECT_TRUE(window_exists(path));
}

TEST_F(WindowTest, TypedPlacementGivesTheGeometryManagersTheirOptions) {
  const Toplevel window(".", {});
  const Frame frame(window.path());
  // A single number pads both sides alike, while a Pad gives them separately, here 16 above and 12
  // below.
  frame.pack({.side = "left", .fill = "both", .expand = true, .anchor = "nw", .padx = 10, .pady = Pad{16, 12}});
  const auto pack = call({"pack", "info", frame.path()}).to_list();
  EXPECT_EQ(info_value(pack, "-side"), "left");
  EXPECT_EQ(info_value(pack, "-fill"), "both");
  EXPECT_EQ(info_value(pack, "-expand"), "1");
  EXPECT_EQ(info_value(pack, "-anchor"), "nw");
  EXPECT_EQ(info_value(pack, "-padx"), "10");
  EXPECT_EQ(info_value(pack, "-pady"), "16 12");

  const Button button(frame.path(), {.text = "OK"});
  button.grid({.row = 1, .column = 2, .sticky = "nsew", .padx = 10, .ipady = 3});
  // Column settings belong to the container and not to the button in it, hence the call on the
  // frame.
  frame.grid_column(2, {.weight = 4, .minsize = 50});
  const auto grid = button.grid_info();
  EXPECT_EQ(info_value(grid, "-row"), "1");
  EXPECT_EQ(info_value(grid, "-column"), "2");
  // Tk reports the sides in its own fixed order, whatever order they were given in.
  EXPECT_EQ(info_value(grid, "-sticky"), "nesw");
  EXPECT_EQ(info_value(grid, "-padx"), "10");
  EXPECT_EQ(info_value(grid, "-ipady"), "3");
  const auto column = call({"grid", "columnconfigure", frame.path(), 2}).to_list();
  EXPECT_EQ(info_value(column, "-weight"), "4");
  EXPECT_EQ(info_value(column, "-minsize"), "50");
}

TEST_F(WindowTest, TypedWidgetsTakeTheirOptionsAndCommands) {
  const Toplevel window(".", {});
  int pressed = 0;
  const Button button(window.path(), {.text = "轉存輸出",
                                      .font = Font{"Cascadia Mono", 10, {"bold"}},
                                      .width = 10,
                                      .height = 2,
                                      .bg = "yellow",
                                      .relief = "groove",
                                      .command = [&pressed] { ++pressed; }});
  button.invoke();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(call({button.path(), "cget", "-background"}).str(), "yellow");
  // Tk returns the font as a list of family, size and styles, with braces round a family name that
  // holds a space.
  EXPECT_EQ(call({button.path(), "cget", "-font"}).str(), "{Cascadia Mono} 10 bold");
  button.configure({.text = "OK"});
  EXPECT_EQ(call({button.path(), "cget", "-text"}).str(), "OK");
  // Only the text was configured, so the width given at creation must remain.
  EXPECT_EQ(call({button.path(), "cget", "-width"}).to_int(), 10);

  const Listbox list(window.path(), {.height = 5});
  int selected = 0;
  list.on_select([&selected] { ++selected; });
  list.append("甲");
  list.append("乙");
  call({list.path(), "selection", "set", 1});
  // Setting the selection by a command does not raise this event in Tk, only the user's choice
  // does. The test raises it itself, and so the count is 1.
  call({"event", "generate", list.path(), "<<ListboxSelect>>"});
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list.selection(), std::vector<int>{1});
  EXPECT_EQ(list.row(1), "乙");
  EXPECT_EQ(selected, 1);
  list.clear();
  EXPECT_EQ(list.size(), 0);

  const Text text(window.path(), {.bg = "black"});
  text.append("one\n");
  text.set_read_only(true);
  // Tk ignores insertions into a disabled text widget, so append has to enable it for the moment
  // and disable it again, as the state checked below shows.
  text.append("two");
  // Tk keeps a newline of its own at the end of a text widget; content leaves it out.
  EXPECT_EQ(text.content(), "one\ntwo");
  EXPECT_EQ(call({text.path(), "cget", "-state"}).str(), "disabled");

  const Scrollbar bar(window.path(), {.themed = true});
  bar.attach(text);
  EXPECT_EQ(call({"winfo", "class", bar.path()}).str(), "TScrollbar");
  EXPECT_EQ(call({text.path(), "cget", "-yscrollcommand"}).str(), bar.path() + " set");

  Var checked(Obj(0));
  const Checkbutton check(window.path(), {.text = "開機時啟動", .variable = checked.name()});
  check.invoke();
  // A checkbutton's value when on is 1 unless told otherwise, so one press takes the variable from
  // 0 to 1.
  EXPECT_EQ(checked.str(), "1");

  const Progressbar progress(window.path(), {.length = 200, .maximum = 10.0});
  progress.set_value(4);
  EXPECT_DOUBLE_EQ(progress.value(), 4.0);

  const Combobox combo(window.path(), {.values = std::vector<std::string>{"每日", "每週"}, .state = "readonly"});
  // The readonly state stops the user's typing and not a value set by the program.
  combo.set_text("每週");
  EXPECT_EQ(combo.text(), "每週");
  EXPECT_EQ(call({combo.path(), "cget", "-values"}).to_list().size(), 2u);

  const Canvas canvas(window.path(), {.width = 100, .height = 50, .highlightthickness = 0});
  const int item = canvas.create_text(10, 0, {.text = "line", .fill = "black", .anchor = "nw"});
  canvas.move_all(0, -3);
  // The item moves from y = 0 to -3, and Tk reports coordinates as decimals.
  EXPECT_EQ(call({canvas.path(), "coords", item}).str(), "10.0 -3.0");
}

TEST_F(WindowTest, AColouredButtonTurnsSlightlyLighterUnderThePointerAndKeepsItsTextColour) {
  const Toplevel window(".", {});
  // A button made by Tk directly, to learn the hover colour of this platform instead of writing it
  // down here.
  const std::string tk_grey = call({"button", window.path() + ".plain"}).str();
  const std::string default_hover = call({tk_grey, "cget", "-activebackground"}).str();
  // The expected hover colours have each channel moved a fifth of the way to 255 and rounded. For
  // #13fc03, 19 + 47.2 gives 66 (42), 252 + 0.6 gives 253 (fd) and 3 + 50.4 gives 53 (35). A
  // channel at 255 stays there.
  const struct {
    const char* bg;
    std::optional<std::string> fg;
    const char* hover;
    std::string hover_text;
  } cases[] = {
      {"red", "white", "#ff3333", "white"},      // "刪除選取的排程"
      {"cyan", std::nullopt, "#33ffff", ""},     // "開始搜索"; the text keeps Tk's colour
      {"#13fc03", "black", "#42fd35", "black"},  // "更改名稱"
      {"#fff", "black", "#ffffff", "black"},     // white cannot grow lighter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bg);
    const Button button(window.path(), {.text = "按鍵", .bg = c.bg, .fg = c.fg});
    EXPECT_EQ(call({button.path(), "cget", "-activebackground"}).str(), c.hover);
    // A case without a text colour has nothing to compare, so its empty hover_text is not used.
    if (c.fg) {
      EXPECT_EQ(call({button.path(), "cget", "-activeforeground"}).str(), c.hover_text);
    }
    // Under the pointer the button shows those colours.
    button.pack({});
    call({"update"});
    call({"event", "generate", button.path(), "<Enter>"});
    // Tk's own binding for buttons sets this state on enter, and in it the active colours are the
    // ones drawn.
    EXPECT_EQ(call({button.path(), "cget", "-state"}).str(), "active");
  }
  // A new colour brings its own hover colour; a button without one keeps Tk's.
  const Button button(window.path(), {.text = "按鍵", .bg = "red"});
  // The hover colour must be worked out anew from the new background: 0 + 51 in each channel gives
  // #333333, not the lighter red of before.
  button.configure({.bg = "#000000", .fg = "white"});
  EXPECT_EQ(call({button.path(), "cget", "-activebackground"}).str(), "#333333");
  EXPECT_EQ(call({button.path(), "cget", "-activeforeground"}).str(), "white");
  const Button plain(window.path(), {.text = "按鍵"});
  EXPECT_EQ(call({plain.path(), "cget", "-activebackground"}).str(), default_hover);
}

TEST_F(WindowTest, DestroyHandlersRunOnceWhenTheWidgetOrItsWindowGoes) {
  const Toplevel window(".", {});
  const Frame frame(window.path());
  std::vector<std::string> ran;
  on_destroy(frame.path(), [&ran] { ran.push_back("frame 1"); });
  on_destroy(frame.path(), [&ran] { ran.push_back("frame 2"); });
  on_destroy(window.path(), [&ran] { ran.push_back("window"); });
  // Destroying a window destroys the widgets in it, so the frame's handlers must run as well.
  window.destroy();
  EXPECT_EQ(ran.size(), 3u);
  // Whether the window's handler comes before or after the frame's is left open; only the order
  // within one widget is tested.
  EXPECT_NE(std::find(ran.begin(), ran.end(), "window"), ran.end());
  // The frame's two handlers in the order they were added.
  const auto first = std::find(ran.begin(), ran.end(), "frame 1");
  ASSERT_NE(first, ran.end());
  EXPECT_EQ(*(first + 1), "frame 2");
  EXPECT_THROW(on_destroy(frame.path(), [] {}), TclError);
}

TEST_F(WindowTest, StateKeptWithAWindowGoesWithItAndCommandsGoToo) {
  struct State {
    int presses = 0;
  };
  const Toplevel window(".", {});
  std::weak_ptr<State> weak;
  std::string command_name;
  {
    // The state has three holders inside this block: the window, this local pointer and the
    // button's command.
    auto state = keep_with(window.path(), std::make_shared<State>());
    weak = state;
    const Button button(window.path(), {.command = [state] { ++state->presses; }});
    command_name = call({button.path(), "cget", "-command"}).str();
  }
  // The local pointer has gone with the block, so what keeps the state alive now belongs to the
  // window or its button.
  ASSERT_FALSE(weak.expired());
  // The button's handle has gone too, so the press is made through the Tcl command noted above.
  call({command_name});
  EXPECT_EQ(weak.lock()->presses, 1);
  window.destroy();
  // Both holders must have let go. A command left behind in the interpreter would keep its
  // captured state alive.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(call({"info", "commands", command_name}).str(), "");
}

TEST_F(WindowTest, AWidgetGuardDestroysItsWidgetWhenItGoesFirst) {
  const Frame frame(".");
  { const WidgetGuard guard(frame.path()); }
  // The guard ended with its block and took the widget with it, although the frame's handle is
  // still in scope.
  EXPECT_FALSE(frame.exists());
  // Nothing happens for a widget that has gone already.
  const Frame gone(".");
  gone.destroy();
  { const WidgetGuard guard(gone.path()); }
}

TEST_F(WindowTest, AStepPostedToAWindowRunsOnlyWhileTheWindowExists) {
  const Toplevel kept(".", {});
  const Toplevel dropped(".", {});
  std::atomic<int> ran_kept{0};
  std::atomic<int> ran_dropped{0};
  std::thread poster([&] {
    // Posting is allowed from another thread, unlike a direct call to the toolkit, which stops the
    // program.
    post_to(kept.path(), [&] { ++ran_kept; });
    post_to(dropped.path(), [&] { ++ran_dropped; });
  });
  // The join makes sure that both steps are posted while both windows exist. The second window
  // goes only afterwards, so its existence has to be checked when a step is due and not just when
  // it is posted.
  poster.join();
  dropped.destroy();
  process_pending();
  EXPECT_EQ(ran_kept, 1);
  EXPECT_EQ(ran_dropped, 0);
}

TEST_F(WindowTest, TimersRunOnceUnlessCancelledOrTheirOwnerHasGone) {
  const Frame owner(".");
  int plain = 0;
  int cancelled = 0;
  int orphaned = 0;
  after(1, [&plain] { ++plain; });
  const Timer timer = after(1, [&cancelled] { ++cancelled; });
  after(1, [&orphaned] { ++orphaned; }, owner.path());
  cancel_timer(timer);
  // No events have been handled since the timers were set, so none can have run yet, even if their
  // millisecond is over.
  owner.destroy();
  const auto start = std::chrono::steady_clock::now();
  // The time limit keeps a timer that never fires from hanging the test; the count below then
  // fails instead.
  run_until([&] { return plain > 0 || std::chrono::steady_clock::now() - start > folio::testing::wait_limit(); });
  // The other two timers were due at about the same moment, so this gives them the chance to run
  // if they were wrongly left.
  process_pending();
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(orphaned, 0);
}

TEST_F(WindowTest, WorkThatWaitsForTheMainWindowRunsAfterItsFirstMapOrSoonWhenItIsMappedOrHidden) {
  std::vector<std::string> order;
  const std::string mapped = command(
      [&order](Args args) {
        // A binding on a top-level window also sees the events of the widgets inside it. Argument
        // 0 is the command's name and argument 1 the window that %W stands for, so this test keeps
        // the canvas's map out of the order.
        if (args.size() == 2 && args[1].str() == ".") order.push_back("map");
        return Obj();
      },
      ".");
  call({"bind", ".", "<Map>", mapped + " %W"});
  Canvas canvas(".", {.bg = "#fff8db"});
  canvas.pack({.fill = "both", .expand = true});
  // Handles events until the condition holds or the time is up. It reports nothing itself; the
  // expectation after it shows a time-out.
  const auto soon = [](const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    run_until([&] { return done() || std::chrono::steady_clock::now() - start > folio::testing::wait_limit(); });
  };

  // Still to be mapped: after the map has come back from the display.
  ASSERT_FALSE(call({"winfo", "ismapped", "."}).to_bool());
  when_main_window_drawn([&order] { order.push_back("work"); });
  // The work must not run inside the call that asks for it.
  EXPECT_TRUE(order.empty());
  soon([&] { return order.size() >= 2; });
  EXPECT_EQ(order, (std::vector<std::string>{"map", "work"}));

  // Mapped already: soon, though not inside the call.
  when_main_window_drawn([&order] { order.push_back("again"); });
  EXPECT_EQ(order.size(), 2u);
  soon([&] { return order.size() == 3; });
  EXPECT_EQ(order.back(), "again");

  // Hidden: soon, and the window stays hidden.
  call({"wm", "withdraw", "."});
  when_main_window_drawn([&order] { order.push_back("hidden"); });
  soon([&] { return order.size() == 4; });
  EXPECT_EQ(order.back(), "hidden");
  // Waiting must not map the window as a side effect.
  EXPECT_FALSE(call({"winfo", "ismapped", "."}).to_bool());
}

TEST_F(WindowTest, WorkThatWaitsForTheMainWindowRunsAnywayWhenItStaysUnmapped) {
  ASSERT_FALSE(call({"winfo", "ismapped", "."}).to_bool());
  bool ran = false;
  // The window is still waiting to be mapped here, so the work is held for the map. In the test
  // above the window was hidden before the call, which lets the work run soon.
  when_main_window_drawn([&ran] { ran = true; });
  // Kept from the screen after the wait began, as a window manager that
  // starts it iconified does.
  call({"wm", "withdraw", "."});
  // Not at once: first the wait for the map is given up.
  process_pending();
  EXPECT_FALSE(ran);
  const auto start = std::chrono::steady_clock::now();
  // A withdrawn window brings no map event, so something other than the map has to start the work.
  run_until([&] { return ran || std::chrono::steady_clock::now() - start > folio::testing::wait_limit(); });
  EXPECT_TRUE(ran);
}

TEST_F(WindowTest, BoxesOfAWindowGiveItTheFocusBack) {
  const Toplevel window(".", {.title = "管理書籍"});
  process_pending();
  // Puts the focus on the main window first, so that finding it on the other window afterwards is
  // the box's doing.
  call({"focus", "-force", "."});
  // The answer is laid down beforehand, so the question returns without anyone pressing a button.
  box_seam::answer_next(BoxAnswer::yes);
  EXPECT_TRUE(window.ask_yes_no("資訊", "替換嗎?"));
  process_pending();
  EXPECT_EQ(call({"focus"}).str(), window.path());
}

TEST_F(WindowTest, AQuestionShowsTheQuestionIconAndABoxWithoutOwnerStaysAboveTheMainWindow) {
  process_pending();
  std::string icon;
  std::string master;
  // Set up before the question, since the question holds this code until it is answered. Once the
  // box is open, this reads what it shows and then presses No, which ends the wait with false.
  folio::testing::when([] { return !box_seam::open_boxes().empty(); },
                       [&] {
                         const std::string box = box_seam::open_boxes().back();
                         icon = call({box + ".icon", "cget", "-image"}).str();
                         master = call({"wm", "transient", box}).str();
                         call({box + ".no", "invoke"});
                       });
  EXPECT_FALSE(ask_yes_no("資訊", "替換嗎?"));
  EXPECT_EQ(icon, "::tk::icons::question");
  EXPECT_EQ(master, ".");
}

using WindowDeathTest = TkTest;

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST_F(WindowDeathTest, AToolkitCallOffTheUiThreadStopsTheProgram) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The statement runs in a child process, so its end does not take the test program along. The
  // threadsafe style starts the program anew for it, and the text must appear in what the child
  // writes to its error stream.
  EXPECT_DEATH(
      {
        std::thread other([] { call({"set", "x", "1"}); });
        other.join();
      },
      "off the UI thread");
}

}  // namespace
}  // namespace folio::tk
