#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/tk_fixture.h"
// After the test framework: the X headers that Tk brings define None.
#include <tk.h>

namespace folio::tk {
namespace {

using HostTest = folio::testing::TkTest;

TEST_F(HostTest, StepsPostedFromAThreadRunInOrderOnTheUiThread) {
  struct Seen {
    std::vector<int> order;
    bool wrong_thread = false;
  };
  auto seen = std::make_shared<Seen>();
  std::thread worker([seen] {
    for (int i = 0; i < 1000; ++i) {
      post([seen, i] {
        if (!on_ui_thread()) seen->wrong_thread = true;
        seen->order.push_back(i);
      });
    }
  });
  worker.join();
  run_until([&] { return seen->order.size() == 1000; });
  ASSERT_EQ(seen->order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen->order[i], i);
  EXPECT_FALSE(seen->wrong_thread);
}

TEST_F(HostTest, PostAndWaitReturnsAfterTheStepRan) {
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    post_and_wait([&] { ran = true; });
    EXPECT_TRUE(ran);
    returned = true;
  });
  run_until([&] { return returned.load(); });
  worker.join();
  EXPECT_TRUE(ran);
}

TEST_F(HostTest, AListBuiltWordByWordHoldsEachTextAsOneElement) {
  const std::vector<std::string> texts = {"plain", "two words", "{brace", "[exit 3] $x", "", "書籍 名"};
  ListBuilder builder(texts.size());
  for (const auto& text : texts) builder.append(text);
  const Obj list = builder.finish();
  const std::vector<Obj> items = list.to_list();
  ASSERT_EQ(items.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(items[i].str(), texts[i]);
  EXPECT_TRUE(ListBuilder().finish().to_list().empty());
  // A builder given up half way frees what it made.
  ListBuilder abandoned;
  abandoned.append("left behind");
}

TEST_F(HostTest, ScriptTextInDataIsNeverEvaluated) {
  const std::string evil = "evil [exit 3] $x {";
  const std::string label = new_path();
  call({"label", label, "-text", evil});
  EXPECT_EQ(call({label, "cget", "-text"}).str(), evil);

  const std::string list = new_path();
  call({"listbox", list});
  call({list, "insert", "end", evil});
  EXPECT_EQ(call({list, "get", 0}).str(), evil);

  Var var{Obj(evil)};
  EXPECT_EQ(var.str(), evil);
}

TEST_F(HostTest, AnExceptionInACommandEndsOnlyThatCommand) {
  int after = 0;
  const std::string thrower = command([] { throw std::runtime_error("boom"); });
  const std::string counter = command([&] { ++after; });
  EXPECT_NO_THROW(call({thrower}));
  call({counter});
  EXPECT_EQ(after, 1);
}

TEST_F(HostTest, ACommandMayDestroyTheWidgetThatOwnsIt) {
  const std::string frame = new_path();
  call({"frame", frame});
  std::string seen;
  const std::string text = "still here after the destroy";
  const std::string name = command(
      [frame, text, &seen] {
        call({"destroy", frame});
        seen = text;  // the command's own data outlives its deletion
      },
      frame);
  call({name});
  EXPECT_EQ(seen, text);
  EXPECT_EQ(call({"info", "commands", name}).str(), "");
}

TEST_F(HostTest, CommandsTiedToAWidgetGoWithIt) {
  const std::string frame = new_path();
  call({"frame", frame});
  const std::string name = command([] {}, frame);
  EXPECT_EQ(call({"info", "commands", name}).str(), name);
  call({"destroy", frame});
  process_pending();
  EXPECT_EQ(call({"info", "commands", name}).str(), "");
}

// The checked readers take what a checkbutton's or a progress bar's variable
// holds as Tcl reads it, and a value that is no boolean or no number as false
// or 0, where to_bool and to_int throw.
TEST_F(HostTest, CheckedReadersTakeWhatIsNoBooleanOrNumberAsFalseAndZero) {
  struct Case {
    const char* value;
    bool truth;
    long long number;
  };
  const Case cases[] = {
      {"1", true, 1},          {"0", false, 0},          {"true", true, 0},     {"yes", true, 0},
      {"on", true, 0},         {"false", false, 0},      {"off", false, 0},     {"", false, 0},
      {"maybe", false, 0},     {"-3", true, -3},         {"12", true, 12},      {"9000000000", true, 9000000000LL},
      {"[exit 3]", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Obj value(c.value);
    EXPECT_EQ(value.truth(), c.truth);
    EXPECT_EQ(value.wide_or_zero(), c.number);
    const Var var{Obj(c.value)};
    EXPECT_EQ(var.truth(), c.truth);
  }
  EXPECT_FALSE(Obj().truth());
  EXPECT_EQ(Obj().wide_or_zero(), 0);
  EXPECT_THROW(Obj("maybe").to_bool(), TclError);
}

// An idle call runs once however often it was asked for before the loop
// went idle, also from `update idletasks`; an exception ends only that run;
// one that goes while it waits never runs.
TEST_F(HostTest, AnIdleCallRunsOnceWhenIdleAndNotAfterItWent) {
  int runs = 0;
  bool fail = false;
  IdleCall idle("test idle call", [&] {
    ++runs;
    if (fail) throw std::runtime_error("boom");
  });
  idle.request();
  idle.request();
  EXPECT_TRUE(idle.pending());
  EXPECT_EQ(runs, 0);
  call({"update", "idletasks"});
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(idle.pending());
  process_pending();
  EXPECT_EQ(runs, 1);

  fail = true;
  idle.request();
  EXPECT_NO_THROW(process_pending());
  EXPECT_EQ(runs, 2);
  fail = false;
  idle.request();
  process_pending();
  EXPECT_EQ(runs, 3);

  int gone_runs = 0;
  {
    IdleCall gone("test idle call", [&] { ++gone_runs; });
    gone.request();
  }
  call({"update", "idletasks"});
  process_pending();
  EXPECT_EQ(gone_runs, 0);
}

// A timer runs once from the event loop, never inside `update idletasks`,
// and an exception in it ends only that run.
TEST_F(HostTest, ATimerRunsOnceFromTheEventLoopAndNotFromIdleTasks) {
  int runs = 0;
  after(1, "test timer", [&] { ++runs; });
  after(1, "test timer", [] { throw std::runtime_error("boom"); });
  int later = 0;
  after(1, "test timer", [&] { ++later; });
  call({"update", "idletasks"});
  EXPECT_EQ(runs, 0);
  run_until([&] { return later == 1; });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(later, 1);
  process_pending();
  EXPECT_EQ(runs, 1);
}

// A whole test binary runs in one process: a step still queued when a host
// goes is deleted unrun, never run under the next host with what it captured.
TEST_F(HostTest, AStepLeftQueuedAtShutdownIsDroppedNotRunUnderTheNextHost) {
  auto ran = std::make_shared<bool>(false);
  post([ran] { *ran = true; });
  EXPECT_EQ(ran.use_count(), 2);
  shutdown();
  EXPECT_EQ(ran.use_count(), 1);
  init("folioware-test");
  process_pending();
  EXPECT_FALSE(*ran);
}

TEST_F(HostTest, WorkGivenToTheStartRunsOnceWhenTheDisplayIsOpenAndTkStillReadsItsScripts) {
  shutdown();
  int runs = 0;
  int main_windows = -1;
  init("folioware-test", [&] {
    ++runs;
    main_windows = Tk_GetNumMainWindows();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(main_windows, 1);
  // Tk's own scripts were read (the class bindings of its buttons), and the
  // command that asked for them is gone.
  EXPECT_FALSE(call({"bind", "Button"}).str().empty());
  EXPECT_FALSE(call({"set", "tk_library"}).str().empty());
  EXPECT_EQ(call({"info", "commands", "tkInit"}).str(), "");

  // Work that fails fails the start; a later start works.
  shutdown();
  EXPECT_THROW(init("folioware-test", [] { throw std::runtime_error("no threads"); }), std::runtime_error);
  EXPECT_FALSE(alive());
  init("folioware-test");
  EXPECT_TRUE(alive());
  EXPECT_FALSE(call({"bind", "Button"}).str().empty());
}

// While a call maps a window, Tk waits for the map inside the call, serving
// window events only and holding back every other X event. A step run there
// would run inside the call, and a box it opened would never see a click, a
// key or a send: the step waits until the call has returned.
TEST_F(HostTest, AStepNeverRunsInsideTheToolkitsOwnWaitForAWindowToMap) {
  struct Case {
    const char* name;
    std::vector<std::vector<Obj>> calls;  // made after the step is posted
  };
  const std::vector<Case> cases = {
      {"a withdrawn window shown again", {{"wm", "deiconify", ".shown"}}},
      {"a new window mapped when idle", {{"toplevel", ".fresh"}, {"update", "idletasks"}}},
  };
  call({"toplevel", ".shown"});
  call({"wm", "withdraw", ".shown"});
  call({"update"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Seen {
      bool inside_call = false;
      bool ran = false;
      bool ran_inside_call = false;
    };
    auto seen = std::make_shared<Seen>();
    post([seen] {
      seen->ran = true;
      seen->ran_inside_call = seen->inside_call;
    });
    seen->inside_call = true;
    for (const auto& words : c.calls) call(words);
    seen->inside_call = false;
    run_until([&] { return seen->ran; });
    EXPECT_FALSE(seen->ran_inside_call);
  }
  EXPECT_EQ(call({"winfo", "ismapped", ".shown"}).str(), "1");
  EXPECT_EQ(call({"winfo", "ismapped", ".fresh"}).str(), "1");
}

}  // namespace
}  // namespace folio::tk
