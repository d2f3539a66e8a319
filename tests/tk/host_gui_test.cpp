#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/tk_fixture.h"

namespace folio::tk {
namespace {

using HostTest = folio::testing::TkTest;

TEST_F(HostTest, StepsPostedFromAThreadRunInOrderOnTheUiThread) {
  std::vector<int> seen;
  std::atomic<bool> wrong_thread{false};
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) {
      post([&, i] {
        if (!on_ui_thread()) wrong_thread = true;
        seen.push_back(i);
      });
    }
  });
  worker.join();
  run_until([&] { return seen.size() == 1000; });
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_FALSE(wrong_thread);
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

}  // namespace
}  // namespace folio::tk
