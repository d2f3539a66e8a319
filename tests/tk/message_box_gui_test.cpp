#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/tk_fixture.h"
#include "support/waits.h"
#include "tk/message_box.h"

namespace folio::tk {
namespace {

class MessageBoxTest : public folio::testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    box_seam::clear();
  }

  // The box opened last; fails the test when none is open.
  static std::string top_box() {
    const auto boxes = box_seam::open_boxes();
    EXPECT_FALSE(boxes.empty());
    return boxes.empty() ? std::string() : boxes.back();
  }

  // Runs `fn` on the UI thread once `depth` boxes are on screen and waiting.
  static void when_open(std::size_t depth, std::function<void()> fn) {
    folio::testing::when([depth] { return box_seam::open_boxes().size() >= depth; }, std::move(fn));
  }
  static void when_open(std::function<void()> fn) { when_open(1, std::move(fn)); }

  static void settle() {
    call({"after", 10});
    call({"update"});
  }
  // Settles until `done` holds, for up to the suite's wait limit.
  static void settle_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + folio::testing::wait_limit();
    while (!done() && std::chrono::steady_clock::now() < end) settle();
  }

  // The widget within `box` that has or will get the focus, once Tk has
  // given it (a window takes the focus only once it is mapped).
  static std::string settled_focus(const std::string& box) {
    settle_until([&] { return call({"focus", "-lastfor", box}).str() != box; });
    return call({"focus", "-lastfor", box}).str();
  }

  static std::string make_owner(const char* geometry) {
    const std::string owner = new_path();
    call({"toplevel", owner});
    call({"wm", "geometry", owner, geometry});
    run_until([&] { return call({"winfo", "viewable", owner}).to_bool(); });
    call({"update"});
    return owner;
  }
};

struct PressCase {
  const char* name;
  BoxButtons buttons;
  std::function<void(const std::string& box)> act;
  BoxAnswer expected;
};

TEST_F(MessageBoxTest, EachWayOfClosingABoxGivesItsAnswer) {
  const auto press = [](const char* button) {
    return [button](const std::string& box) { call({box + "." + button, "invoke"}); };
  };
  // Sends a key to the widget that has the focus within the box, or first
  // moves the focus to one of its buttons.
  const auto key = [](const char* keysym, const char* button = nullptr) {
    return [keysym, button](const std::string& box) {
      std::string target = settled_focus(box);
      if (button) target = box + "." + button;
      call({"focus", "-force", target});
      // Key events reach a window only once the X server gave it the focus.
      settle_until([&] { return call({"focus"}).str() == target; });
      call({"event", "generate", target, keysym});
    };
  };
  const auto frame_close = [](const std::string& box) {
    call({"uplevel", "#0", call({"wm", "protocol", box, "WM_DELETE_WINDOW"})});
  };
  const PressCase cases[] = {
      {"OK", BoxButtons::ok, press("ok"), BoxAnswer::ok},
      {"Yes", BoxButtons::yes_no, press("yes"), BoxAnswer::yes},
      {"No", BoxButtons::yes_no, press("no"), BoxAnswer::no},
      {"OK of OK-Cancel", BoxButtons::ok_cancel, press("ok"), BoxAnswer::ok},
      {"Cancel", BoxButtons::ok_cancel, press("cancel"), BoxAnswer::cancel},
      {"Return on the default button", BoxButtons::yes_no, key("<Return>"), BoxAnswer::yes},
      {"Return on No", BoxButtons::yes_no, key("<Return>", "no"), BoxAnswer::no},
      {"Escape in Yes-No", BoxButtons::yes_no, key("<Escape>"), BoxAnswer::no},
      {"Escape in OK-Cancel", BoxButtons::ok_cancel, key("<Escape>"), BoxAnswer::cancel},
      {"Escape in OK", BoxButtons::ok, key("<Escape>"), BoxAnswer::ok},
      {"frame close in Yes-No", BoxButtons::yes_no, frame_close, BoxAnswer::no},
      {"frame close in OK-Cancel", BoxButtons::ok_cancel, frame_close, BoxAnswer::cancel},
      {"box destroyed", BoxButtons::yes_no, [](const std::string& box) { call({"destroy", box}); },
       BoxAnswer::no},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.name);
    when_open([&] { c.act(top_box()); });
    EXPECT_EQ(message_box({BoxKind::info, "資訊", "問題", c.buttons}), c.expected);
    EXPECT_TRUE(box_seam::open_boxes().empty());
  }
}

TEST_F(MessageBoxTest, AStepRunsWhileABoxWaitsAndAnInnerBoxLeavesTheOuterOneOpen) {
  bool step_ran = false;
  bool outer_open_after_inner = false;
  std::string grab_after_inner;
  BoxAnswer inner = BoxAnswer::ok;
  std::string outer_box;
  when_open([&] {
    step_ran = true;
    outer_box = top_box();
    when_open(2, [&] { call({top_box() + ".no", "invoke"}); });
    inner = message_box({BoxKind::warning, "內層", "第二個", BoxButtons::yes_no});
    outer_open_after_inner =
        box_seam::open_boxes() == std::vector<std::string>{outer_box} && call({"winfo", "exists", outer_box}).to_bool();
    grab_after_inner = call({"grab", "current"}).str();
    when_open([&] { call({outer_box + ".yes", "invoke"}); });
  });
  const BoxAnswer outer = message_box({BoxKind::info, "外層", "第一個", BoxButtons::yes_no});
  EXPECT_TRUE(step_ran);
  EXPECT_EQ(inner, BoxAnswer::no);
  EXPECT_TRUE(outer_open_after_inner);
  EXPECT_EQ(grab_after_inner, outer_box);
  EXPECT_EQ(outer, BoxAnswer::yes);
  EXPECT_EQ(call({"grab", "current"}).str(), "");
}

TEST_F(MessageBoxTest, ScriptTextInTitleAndTextIsShownAsItStands) {
  const std::string evil = "evil [exit 3] $x {";
  std::string title, text;
  when_open([&] {
    const std::string box = top_box();
    title = call({"wm", "title", box}).str();
    text = call({box + ".msg", "cget", "-text"}).str();
    call({box + ".ok", "invoke"});
  });
  show_error(evil, evil);
  EXPECT_EQ(title, evil);
  EXPECT_EQ(text, evil);
  const auto shown = box_seam::shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, BoxKind::error);
  EXPECT_EQ(shown[0].title, evil);
  EXPECT_EQ(shown[0].text, evil);
}

TEST_F(MessageBoxTest, KindsShowTheirIcons) {
  const std::pair<BoxKind, const char*> kinds[] = {{BoxKind::info, "::tk::icons::information"},
                                                   {BoxKind::warning, "::tk::icons::warning"},
                                                   {BoxKind::error, "::tk::icons::error"}};
  for (const auto& [kind, icon] : kinds) {
    std::string shown_icon;
    when_open([&] {
      shown_icon = call({top_box() + ".icon", "cget", "-image"}).str();
      call({top_box() + ".ok", "invoke"});
    });
    message_box({kind, "t", "x"});
    EXPECT_EQ(shown_icon, icon);
  }
}

TEST_F(MessageBoxTest, ABoxIsCentredOverItsOwnerOrElseOnTheScreen) {
  const std::string owner = make_owner("600x400+100+50");
  // The main window is shown, so a box without owner stays above it.
  call({"wm", "deiconify", "."});
  struct Seen {
    std::string transient;
    int cx = 0, cy = 0;
  };
  const auto look = [](Seen& seen) {
    return [&seen] {
      const std::string box = top_box();
      call({"update", "idletasks"});
      seen.transient = call({"wm", "transient", box}).str();
      seen.cx = call({"winfo", "rootx", box}).to_int() + call({"winfo", "reqwidth", box}).to_int() / 2;
      seen.cy = call({"winfo", "rooty", box}).to_int() + call({"winfo", "reqheight", box}).to_int() / 2;
      call({box + ".ok", "invoke"});
    };
  };
  Seen owned, free;
  when_open(look(owned));
  show_info("資訊", "有主", owner);
  when_open(look(free));
  show_info("資訊", "無主");

  EXPECT_EQ(owned.transient, owner);
  EXPECT_NEAR(owned.cx, 100 + 300, 3);
  EXPECT_NEAR(owned.cy, 50 + 200, 3);
  // A box without owner stays above the main window.
  EXPECT_EQ(free.transient, ".");
  EXPECT_NEAR(free.cx, call({"winfo", "screenwidth", "."}).to_int() / 2, 3);
  EXPECT_NEAR(free.cy, call({"winfo", "screenheight", "."}).to_int() / 2, 3);
}

// The lines of `text`.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    lines.push_back(text.substr(pos, end - pos));
  }
  lines.push_back(text.substr(pos));
  return lines;
}

TEST_F(MessageBoxTest, ABoxKeepsToTheScreenAndCountsTheLinesItLeavesOut) {
  // The warning of a config.ini with 100,000 bad lines.
  std::string report = "##設定檔讀取器 > 錯誤訊息##\n\n";
  for (int line = 1; line <= 100000; ++line) report += "第" + std::to_string(line) + "行: 錯誤訊息:找不到設定傳遞符(又稱括號)\n";
  report += "\n\n所有出現錯誤的設定直到修正之前都不會被套用!!!";
  // A line far longer than the box is wide, and nothing after it.
  const std::string long_line = "head\n" + std::string(200000, 'x');
  const int screen_height = call({"winfo", "screenheight", "."}).to_int();
  struct Seen {
    std::string text;
    int top = 0, bottom = 0, button_bottom = 0;
    bool button_viewable = false;
  };
  const auto look = [](Seen& seen) {
    return [&seen] {
      const std::string box = top_box();
      call({"update", "idletasks"});
      seen.text = call({box + ".msg", "cget", "-text"}).str();
      seen.top = call({"winfo", "rooty", box}).to_int();
      seen.bottom = seen.top + call({"winfo", "reqheight", box}).to_int();
      seen.button_viewable = call({"winfo", "viewable", box + ".ok"}).to_bool();
      seen.button_bottom = call({"winfo", "rooty", box + ".ok"}).to_int() + call({"winfo", "height", box + ".ok"}).to_int();
      call({box + ".ok", "invoke"});
    };
  };
  Seen many, wide, short_one;
  when_open(look(many));
  show_warning("警告", report);
  when_open(look(wide));
  show_error("錯誤", long_line);
  when_open(look(short_one));
  show_info("資訊", "第一行\n第二行");

  for (const Seen* seen : {&many, &wide}) {
    EXPECT_GE(seen->top, 0);
    EXPECT_LE(seen->bottom, screen_height);
    EXPECT_TRUE(seen->button_viewable);
    EXPECT_LE(seen->button_bottom, screen_height);
  }
  // The first lines and the last ones are shown as they stand; a line in
  // the middle counts the rest.
  EXPECT_TRUE(many.text.starts_with("##設定檔讀取器 > 錯誤訊息##\n\n第1行: 錯誤訊息:找不到設定傳遞符(又稱括號)\n第2行"));
  EXPECT_TRUE(many.text.ends_with("\n第100000行: 錯誤訊息:找不到設定傳遞符(又稱括號)\n\n\n"
                                  "所有出現錯誤的設定直到修正之前都不會被套用!!!"))
      << many.text;
  const std::vector<std::string> shown_lines = lines_of(many.text);
  EXPECT_GT(shown_lines.size(), 10u);
  // Of the 100,005 lines, those shown and those counted make the whole.
  const auto count = std::find_if(shown_lines.begin(), shown_lines.end(),
                                  [](const std::string& line) { return line.starts_with("…(還有 "); });
  ASSERT_NE(count, shown_lines.end());
  EXPECT_EQ(*count, "…(還有 " + std::to_string(100005 - (shown_lines.size() - 1)) + " 行未顯示)");
  // A single long line is cut where the room ends.
  EXPECT_TRUE(wide.text.starts_with("head\nxxx")) << wide.text.substr(0, 20);
  EXPECT_TRUE(wide.text.ends_with("x…"));
  EXPECT_LT(wide.text.size(), long_line.size());
  // A short text is left alone; the record keeps every text whole.
  EXPECT_EQ(short_one.text, "第一行\n第二行");
  ASSERT_EQ(box_seam::shown().size(), 3u);
  EXPECT_EQ(box_seam::shown()[0].text, report);
}

TEST_F(MessageBoxTest, AShortenedListKeepsTheOpeningAndTheAdviceAfterItWhole) {
  // Saving found books whose names are taken.
  std::string failed;
  for (int i = 1; i <= 300; ++i) failed += "setup (" + std::to_string(i) + "): /mnt/games/setup.exe\n";
  const std::string text =
      "某些書籍加入失敗:\n" + failed + "\n如果您想要加入這些書籍，請刪除已被舊書籍占用的名稱，\n再嘗試保存一次。";
  std::string shown;
  when_open([&] {
    shown = call({top_box() + ".msg", "cget", "-text"}).str();
    call({top_box() + ".ok", "invoke"});
  });
  show_warning("警告", text);

  const std::vector<std::string> whole = lines_of(text);
  const std::vector<std::string> lines = lines_of(shown);
  const auto count = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.starts_with("…(還有 "); });
  ASSERT_NE(count, lines.end()) << shown;
  const auto before = static_cast<std::size_t>(count - lines.begin());
  const std::size_t after = lines.size() - before - 1;
  // Rows on both sides of the count, the opening first and the advice last.
  EXPECT_GT(before, 5u);
  EXPECT_GT(after, 5u);
  EXPECT_EQ(lines.front(), "某些書籍加入失敗:");
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"", "如果您想要加入這些書籍，請刪除已被舊書籍占用的名稱，", "再嘗試保存一次。"}));
  // Whole lines of the text, in order, and the count of those between.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), count), std::vector<std::string>(whole.begin(), whole.begin() + before));
  EXPECT_EQ(std::vector<std::string>(count + 1, lines.end()), std::vector<std::string>(whole.end() - after, whole.end()));
  EXPECT_EQ(*count, "…(還有 " + std::to_string(whole.size() - before - after) + " 行未顯示)");
}

TEST_F(MessageBoxTest, DestroyingTheOwnerDismissesTheBox) {
  const std::string owner = make_owner("300x200+10+10");
  when_open([&] { call({"destroy", owner}); });
  EXPECT_EQ(message_box({BoxKind::info, "t", "x", BoxButtons::ok_cancel, owner}), BoxAnswer::cancel);
}

TEST_F(MessageBoxTest, ATimeOutAnswersAsTheDefaultButton) {
  BoxRequest request{BoxKind::info, "t", "x", BoxButtons::yes_no};
  request.timeout_ms = 50;
  EXPECT_EQ(message_box(request), BoxAnswer::yes);
  EXPECT_TRUE(box_seam::open_boxes().empty());
}

TEST_F(MessageBoxTest, TheRaisingWindowTakesTheFocusBack) {
  const std::string owner = make_owner("300x200+10+10");
  const std::string entry = owner + ".e";
  call({"entry", entry});
  call({"pack", entry});
  call({"update"});
  BoxRequest request{BoxKind::warning, "警告", "x", BoxButtons::ok, owner};
  request.refocus = owner;

  std::string focus_while_open, box;
  when_open([&] {
    box = top_box();
    focus_while_open = settled_focus(box);
    call({box + ".ok", "invoke"});
  });
  message_box(request);
  EXPECT_EQ(focus_while_open, box + ".ok");
  call({"update"});
  EXPECT_EQ(call({"focus"}).str(), owner);

  // Also when the box was answered through the seam and never shown.
  call({"focus", "-force", entry});
  call({"update"});
  box_seam::answer_next(BoxAnswer::ok);
  message_box(request);
  call({"update"});
  EXPECT_EQ(call({"focus"}).str(), owner);
}

// A window that came up while the box was open (the main window shown
// again, a window that showed itself) and now stands over the window that
// takes the keyboard back gets it instead: the keys go to the window the
// user sees on top. One beside it or under it changes nothing, nor does one
// that stood over it already when the box opened (without a window manager
// the user may type in a window that lies under another).
TEST_F(MessageBoxTest, TheKeyboardGoesToAWindowThatCameOverTheRaisingWindowWhileTheBoxWasOpen) {
  const struct {
    const char* name;
    const char* geometry;  // of the other window
    bool above;            // it stands above the raising window when the box closes
    bool before;           // it came up before the box opened
    bool keys_to_raising;  // where the keys go
  } cases[] = {
      {"over it", "300x200+60+40", true, false, false},
      {"beside it", "300x200+500+10", true, false, true},
      {"under it", "300x200+60+40", false, false, true},
      {"over it before the box", "300x200+60+40", true, true, true},
  };
  // The two windows alone on the screen.
  call({"wm", "withdraw", "."});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string raising = make_owner("300x200+10+10");
    const std::string other = new_path();
    const auto other_comes_up = [&] {
      call({"toplevel", other});
      call({"wm", "geometry", other, c.geometry});
      run_until([&] { return call({"winfo", "viewable", other}).to_bool(); });
      if (c.above) {
        call({"raise", other});
      } else {
        call({"lower", other, raising});
      }
      call({"update"});
    };
    if (c.before) other_comes_up();
    BoxRequest request{BoxKind::warning, "警告", "x", BoxButtons::ok, raising};
    request.refocus = raising;
    when_open([&] {
      if (!c.before) other_comes_up();
      call({top_box() + ".ok", "invoke"});
    });
    message_box(request);
    call({"update"});
    EXPECT_EQ(call({"focus"}).str(), c.keys_to_raising ? raising : other);
    call({"destroy", raising, other});
  }
}

// A box that goes with its owner (a notice whose time ran out destroys it)
// takes the toolkit's record of the keyboard with it. The window that had
// the keyboard before the box gets it back, also with no window manager to
// hand it on.
TEST_F(MessageBoxTest, TheKeyboardComesBackAfterABoxThatWentWithItsOwner) {
  const std::string window = make_owner("300x200+10+10");
  call({"focus", "-force", window});
  call({"update"});
  ASSERT_EQ(call({"focus"}).str(), window);
  // A hidden owner of the box's own, as a notice has.
  const std::string owner = new_path();
  call({"toplevel", owner});
  call({"wm", "withdraw", owner});
  folio::testing::when(
      [] {
        const auto boxes = box_seam::open_boxes();
        return !boxes.empty() && call({"focus"}).str().starts_with(boxes.back());
      },
      [&] { call({"destroy", owner}); });
  message_box({BoxKind::info, "資訊", "請選擇一個網路硬碟", BoxButtons::ok, owner});
  call({"update"});
  EXPECT_EQ(call({"focus"}).str(), window);
}

TEST_F(MessageBoxTest, AScriptedAnswerIsTakenWithoutShowingTheBox) {
  box_seam::answer_next(BoxAnswer::no);
  auto loop_ran = std::make_shared<bool>(false);
  post([loop_ran] { *loop_ran = true; });
  EXPECT_FALSE(ask_yes_no("資訊", "要嗎?"));
  EXPECT_FALSE(*loop_ran);
  const auto shown = box_seam::shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].buttons, BoxButtons::yes_no);
  EXPECT_EQ(shown[0].text, "要嗎?");

  // Boxes with no script take their default answer when asked to.
  box_seam::answer_unscripted_by_default(true);
  box_seam::answer_next(BoxAnswer::no);
  EXPECT_FALSE(ask_yes_no("資訊", "scripted"));
  EXPECT_TRUE(ask_yes_no("資訊", "default"));
  EXPECT_EQ(message_box({BoxKind::error, "錯誤", "x", BoxButtons::ok_cancel}), BoxAnswer::ok);
  EXPECT_FALSE(*loop_ran);
  EXPECT_EQ(box_seam::shown().size(), 4u);
}

TEST_F(MessageBoxTest, ACallerOnAnotherThreadWaitsUntilTheBoxClosed) {
  std::atomic<int> answered{-1};
  int answered_while_open = -2;
  when_open([&] {
    answered_while_open = answered;
    call({top_box() + ".yes", "invoke"});
  });
  std::thread asker([&] { answered = ask_yes_no("資訊", "從別的執行緒") ? 1 : 0; });
  run_until([&] { return answered != -1; });
  EXPECT_EQ(answered_while_open, -1);
  asker.join();
  EXPECT_EQ(answered, 1);
}

}  // namespace
}  // namespace folio::tk
