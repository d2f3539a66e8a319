// The timed message, the input dialog and the rolling text under Xvfb.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "qmxextra.h"
#include "support/widgets.h"
#include "support/config_files.h"
#include "support/tk_fixture.h"
#include "tk/message_box.h"

namespace folio {
namespace {

using Clock = std::chrono::steady_clock;
using tk::call;

long elapsed_ms(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class DialogTest : public folio::testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    tk::box_seam::clear();
  }

  // Runs `fn` on the UI thread once `depth` boxes are on screen.
  static void when_open(std::size_t depth, std::function<void()> fn) {
    folio::testing::when([depth] { return tk::box_seam::open_boxes().size() >= depth; }, std::move(fn));
  }

  // Top-level windows of the program other than ".".
  static std::vector<std::string> toplevels() {
    std::vector<std::string> result;
    for (const auto& child : call({"winfo", "children", "."}).to_list()) {
      if (call({"winfo", "class", child}).str() != "Tk" && call({"winfo", "toplevel", child}).str() == child.str()) {
        result.push_back(child.str());
      }
    }
    return result;
  }
};

// ---------------------------------------------------------------- timed message

// Tk's timers run on the wall clock and these tests measure on the steady
// clock; the two may drift apart by a few milliseconds over a timer's span.
constexpr long kClockSlack = 25;

TEST_F(DialogTest, ATimedMessageFromAnotherThreadReturnsOnlyAfterItsBoxClosedByTheTimer) {
  std::atomic<bool> returned{false};
  std::atomic<long> took{0};
  bool open_while_waiting = false;
  bool owner_hidden = false;
  std::string owner;
  when_open(1, [&] {
    const std::string box = tk::box_seam::open_boxes().back();
    owner = call({"winfo", "parent", box}).str();
    owner_hidden = !call({"winfo", "ismapped", owner}).to_bool();
    open_while_waiting = !returned;
  });
  std::thread caller([&] {
    const auto start = Clock::now();
    qmx_message_with_timeout("正在打開書籍...", "準備中", "info", 1500);
    took = elapsed_ms(start);
    returned = true;
  });
  tk::run_until([&] { return returned.load(); });
  caller.join();
  EXPECT_TRUE(open_while_waiting);
  EXPECT_TRUE(owner_hidden);
  EXPECT_GE(took, 1500 - kClockSlack);
  EXPECT_TRUE(tk::box_seam::open_boxes().empty());
  EXPECT_FALSE(call({"winfo", "exists", owner}).to_bool());
  const auto shown = tk::box_seam::shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, tk::BoxKind::info);
  EXPECT_EQ(shown[0].title, "準備中");
  EXPECT_EQ(shown[0].text, "正在打開書籍...");
}

TEST_F(DialogTest, ATimedMessageOnTheUiThreadWaitsWhileEventsGoOn) {
  struct Case {
    const char* type;
    tk::BoxKind kind;
    int timeout;
  };
  for (const Case c : {Case{"info", tk::BoxKind::info, 200}, Case{"warning", tk::BoxKind::warning, 150},
                       Case{"error", tk::BoxKind::error, 100}, Case{"info", tk::BoxKind::info, 0}}) {
    SCOPED_TRACE(c.type);
    tk::box_seam::clear();
    auto step_ran = std::make_shared<bool>(false);
    tk::post([step_ran] { *step_ran = true; });
    const auto start = Clock::now();
    qmx_message_with_timeout("text", "title", c.type, c.timeout);
    EXPECT_GE(elapsed_ms(start), c.timeout - kClockSlack);
    EXPECT_TRUE(*step_ran);
    ASSERT_EQ(tk::box_seam::shown().size(), 1u);
    EXPECT_EQ(tk::box_seam::shown()[0].kind, c.kind);
    EXPECT_TRUE(toplevels().empty());
  }
}

TEST_F(DialogTest, PressingOkEndsATimedMessageAtOnce) {
  // The box's own timer would end it after an hour, long after the test.
  bool pressed = false;
  when_open(1, [&pressed] {
    pressed = true;
    call({tk::box_seam::open_boxes().back() + ".ok", "invoke"});
  });
  qmx_message_with_timeout("text", "title", "info", 3'600'000);
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(tk::box_seam::open_boxes().empty());
  EXPECT_TRUE(toplevels().empty());
}

TEST_F(DialogTest, AnUnknownKindShowsNoBoxAndReturnsAtOnce) {
  const auto lines = folio::testing::logged_lines([] { qmx_message_with_timeout("text", "title", "Info", 60000); });
  EXPECT_EQ(lines, std::vector<std::string>{"[qmx]Unknown usage. Use type 'info' or 'warning' or 'error' not Info"});
  EXPECT_TRUE(tk::box_seam::shown().empty());
  EXPECT_TRUE(toplevels().empty());
}

TEST_F(DialogTest, ATimedNoticeLeavesAWaitingQuestionOpenAndUnanswered) {
  std::atomic<bool> notice_done{false};
  bool question_open_after_notice = false;
  std::thread notifier;
  when_open(1, [&] {
    notifier = std::thread([&] {
      qmx_message_with_timeout("Network drive", "Network Drive Util", "info", 100);
      notice_done = true;
    });
    // Once the notice has come and gone, the question is still waiting.
    folio::testing::when([&] { return notice_done.load(); },
         [&] {
           question_open_after_notice = tk::box_seam::open_boxes().size() == 1;
           call({tk::box_seam::open_boxes().back() + ".no", "invoke"});
         });
  });
  EXPECT_FALSE(tk::ask_yes_no("資訊", "要繼續嗎?"));
  notifier.join();
  EXPECT_TRUE(question_open_after_notice);
  const auto shown = tk::box_seam::shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].title, "Network Drive Util");
}

// ---------------------------------------------------------------- input dialog

class InputDialogTest : public DialogTest {
 protected:
  // Opens the dialog over a window of its own (placed by `owner_geometry`
  // when given, hidden when it is "withdrawn"); `act` runs once it is up.
  std::string run(const std::string& earlier, const std::function<void(const std::string& dialog)>& act,
                  const std::string& owner_geometry = {}) {
    tk::Var answer{tk::Obj(earlier)};
    const std::string owner = tk::new_path();
    call({"toplevel", owner});
    if (owner_geometry == "withdrawn") {
      call({"wm", "withdraw", owner});
    } else if (!owner_geometry.empty()) {
      call({"wm", "geometry", owner, owner_geometry});
      call({"update"});
    }
    // Acts once the dialog is built whole; a failed check still closes the
    // dialog, so the test fails instead of waiting for it.
    auto built = [owner] {
      const auto children = call({"winfo", "children", owner}).to_list();
      return children.size() == 1 && !folio::testing::widgets_of_class(children[0].str(), "Button").empty();
    };
    folio::testing::when(built, [owner, act] {
      const std::string dialog = call({"winfo", "children", owner}).to_list().at(0).str();
      try {
        act(dialog);
      } catch (...) {
        ADD_FAILURE() << "the dialog step threw";
      }
      if (call({"winfo", "exists", dialog}).str() == "1" && ::testing::Test::HasFailure()) call({"destroy", dialog});
    });
    qmx_input_window(owner, answer.name(), "修改書籍名稱", "輸入新書籍名稱", "修改");
    return answer.str();
  }
};

TEST_F(InputDialogTest, ShowsTheVariableAndSendsTheTypedText) {
  std::string shown_first, title, geometry, resizable, grab, prompt, button;
  const std::string answer = run("old", [&](const std::string& dialog) {
    call({"update"});
    const std::string entry = folio::testing::widgets_of_class(dialog, "Entry").at(0);
    const std::string prompt_label = folio::testing::widgets_of_class(dialog, "Label").at(0);
    const std::string send = folio::testing::widgets_of_class(dialog, "Button").at(0);
    shown_first = call({entry, "get"}).str();
    title = call({"wm", "title", dialog}).str();
    geometry = call({"winfo", "width", dialog}).str() + "x" + call({"winfo", "height", dialog}).str();
    resizable = call({"wm", "resizable", dialog}).str();
    grab = call({"grab", "current"}).str();
    prompt = call({prompt_label, "cget", "-text"}).str();
    button = call({send, "cget", "-text"}).str();
    call({entry, "delete", 0, "end"});
    call({entry, "insert", 0, "新名字 [x] $y {"});
    call({send, "invoke"});
  });
  EXPECT_EQ(answer, "新名字 [x] $y {");
  EXPECT_EQ(shown_first, "old");
  EXPECT_EQ(title, "修改書籍名稱");
  EXPECT_EQ(geometry, "400x200");
  EXPECT_EQ(resizable, "0 0");
  EXPECT_EQ(prompt, "輸入新書籍名稱");
  EXPECT_EQ(button, "修改");
  EXPECT_FALSE(grab.empty());
  EXPECT_EQ(call({"grab", "current"}).str(), "");
}

TEST_F(InputDialogTest, OpensCentredOverTheWindowThatAskedAndStaysAboveIt) {
  const int screen_width = call({"winfo", "screenwidth", "."}).to_int();
  const int screen_height = call({"winfo", "screenheight", "."}).to_int();
  struct Case {
    std::string owner_geometry;
    int x, y;  // where the dialog's top-left corner stands
    bool transient;
  } const cases[] = {
      {"700x500+60+40", 60 + (700 - 400) / 2, 40 + (500 - 200) / 2, true},
      // An owner partly off the screen: the dialog stays on it.
      {"300x150+" + std::to_string(screen_width - 200) + "+" + std::to_string(screen_height - 100),
       screen_width - 400, screen_height - 200, true},
      // An owner not on the screen: the middle of the screen.
      {"withdrawn", (screen_width - 400) / 2, (screen_height - 200) / 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner_geometry);
    int x = -1, y = -1;
    std::string master, owner;
    run(
        "",
        [&](const std::string& dialog) {
          call({"update"});
          x = call({"winfo", "rootx", dialog}).to_int();
          y = call({"winfo", "rooty", dialog}).to_int();
          master = call({"wm", "transient", dialog}).str();
          owner = call({"winfo", "parent", dialog}).str();
          call({"destroy", dialog});
        },
        c.owner_geometry);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(master, c.transient ? owner : "");
  }
}

TEST_F(InputDialogTest, ClosingByTheFrameKeepsWhatWasTyped) {
  // Tk destroys a window whose frame is closed when no handler is set.
  EXPECT_EQ(run("", [](const std::string& dialog) {
              EXPECT_EQ(call({"wm", "protocol", dialog, "WM_DELETE_WINDOW"}).str(), "");
              call({folio::testing::widgets_of_class(dialog, "Entry").at(0), "insert", "end", "abc"});
              call({"destroy", dialog});
            }),
            "abc");
  EXPECT_EQ(run("earlier", [](const std::string& dialog) { call({"destroy", dialog}); }), "earlier");
}

// ---------------------------------------------------------------- rolling text

class RollingTextTest : public DialogTest {
 protected:
  struct Item {
    int x, y;
    std::string text;
    bool operator==(const Item&) const = default;
  };
  static std::vector<Item> items(const DynamicRollingText& r) {
    std::vector<Item> result;
    for (int id : r.text_items()) {
      const auto xy = call({r.path(), "coords", id}).to_list();
      result.push_back({static_cast<int>(xy[0].to_double()), static_cast<int>(xy[1].to_double()),
                        call({r.path(), "itemcget", id, "-text"}).str()});
    }
    return result;
  }
  static std::vector<std::string> pending_timers() {
    std::vector<std::string> result;
    for (const auto& id : call({"after", "info"}).to_list()) result.push_back(id.str());
    return result;
  }
  static constexpr int kNever = 1000000;  // a delay no test waits for
};

TEST_F(RollingTextTest, DrawsTwoCopiesOfTheLinesOneLineHeightApart) {
  const std::vector<std::string> lines{"萬卷匣", "evil [exit 3] $x {", "third"};
  DynamicRollingText rolling(".", lines);
  const auto drawn = items(rolling);
  ASSERT_EQ(drawn.size(), 6u);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i], (Item{10, static_cast<int>(22 * i), lines[i % 3]})) << i;
  }
  EXPECT_EQ(rolling.total_height(), 44 * 3);
  const int first = rolling.text_items()[0];
  EXPECT_EQ(call({rolling.path(), "itemcget", first, "-anchor"}).str(), "nw");
  EXPECT_EQ(call({rolling.path(), "itemcget", first, "-fill"}).str(), "black");
  EXPECT_EQ(call({rolling.path(), "cget", "-highlightthickness"}).to_int(), 0);
  EXPECT_EQ(call({rolling.path(), "cget", "-width"}).to_int(), 300);
  EXPECT_EQ(call({rolling.path(), "cget", "-height"}).to_int(), 100);

  DynamicRollingText about(".", {"a", "b"}, 300, 500, 1, 30, {"Bahnschrift", 10, {"bold"}}, 0.1, "#fff8db");
  EXPECT_EQ(items(about)[1].y, 18);
  EXPECT_EQ(about.total_height(), 72);
  EXPECT_EQ(call({about.path(), "cget", "-background"}).str(), "#fff8db");
}

TEST_F(RollingTextTest, WrapsAtHalfTheHeightThenStandsStillOnATimer) {
  // With the defaults, two lines wrap on step 44.
  DynamicRollingText two(".", {"a", "b"}, 300, 100, 1, kNever);
  for (int step = 1; step < 44; ++step) two.scroll();
  EXPECT_EQ(two.offset_y(), 43);
  EXPECT_EQ(items(two)[0].y, -43);
  two.scroll();
  EXPECT_EQ(two.offset_y(), 0);

  // One line, speed 5: the wrap comes at 25; the standstill keeps the picture
  // where it is, and the fresh drawing then puts it 3 pixels lower.
  DynamicRollingText one(".", {"only"}, 300, 100, 5, kNever, {}, 0.5);
  for (int step = 0; step < 4; ++step) one.scroll();
  EXPECT_EQ(one.offset_y(), 20);
  const auto start = Clock::now();
  one.scroll();
  EXPECT_EQ(one.offset_y(), 0);
  EXPECT_EQ(items(one)[0].y, -25);
  // No sleep on the UI thread: events are served while the picture stands
  // still, and the fresh drawing comes after them, no sooner than the
  // standstill's half second.
  bool served_while_still = false;
  call({"after", 0, tk::command([&] { served_while_still = items(one)[0].y == -25; })});
  tk::run_until([&] { return items(one)[0].y == 0; });
  EXPECT_TRUE(served_while_still);
  EXPECT_GE(elapsed_ms(start), 500 - kClockSlack);
  EXPECT_EQ(items(one), (std::vector<Item>{{10, 0, "only"}, {10, 22, "only"}}));
}

TEST_F(RollingTextTest, TimersMoveTheTextUntilTheCanvasGoes) {
  const auto before = pending_timers();
  DynamicRollingText rolling(".", {"a", "b", "c"}, 300, 100, 1, 5);
  tk::run_until([&] { return rolling.offset_y() >= 5; });
  EXPECT_EQ(items(rolling)[0].y, -rolling.offset_y());
  call({"destroy", rolling.path()});
  // The next step finds the canvas gone and arms nothing more.
  tk::run_until([&] { return pending_timers() == before; });
  EXPECT_EQ(pending_timers(), before);
}

TEST_F(RollingTextTest, AnEmptyListDrawsAndSchedulesNothing) {
  const auto before = pending_timers();
  DynamicRollingText rolling(".", {});
  EXPECT_TRUE(rolling.text_items().empty());
  EXPECT_EQ(call({rolling.path(), "find", "all"}).str(), "");
  EXPECT_EQ(rolling.total_height(), 0);
  EXPECT_EQ(pending_timers(), before);
  rolling.scroll();
  EXPECT_EQ(pending_timers(), before);
}

}  // namespace
}  // namespace folio
