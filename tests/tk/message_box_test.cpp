/*
 * Checks that with no toolkit running, message boxes are answered from the script or by default,
 * and still recorded in order.
 */
#include <gtest/gtest.h>

#include "tk/host.h"
#include "tk/message_box.h"

namespace folio::tk {
namespace {

TEST(MessageBoxWithoutToolkit, TakesTheScriptOrElseTheDefaultAndRecordsEveryBox) {
  // With the toolkit alive, an unscripted box would open and wait for an answer.
  ASSERT_FALSE(alive());
  box_seam::clear();
  // Serves one box only: "first" takes the no, "second" falls back to yes.
  box_seam::answer_next(BoxAnswer::no);
  EXPECT_FALSE(ask_yes_no("資訊", "first"));
  EXPECT_TRUE(ask_yes_no("資訊", "second"));
  EXPECT_EQ(message_box({BoxKind::warning, "警告", "third", BoxButtons::ok_cancel}), BoxAnswer::ok);
  show_error("錯誤", "fourth", ".owner");

  const auto shown = box_seam::shown();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, "first");
  EXPECT_EQ(shown[2].kind, BoxKind::warning);
  EXPECT_EQ(shown[2].buttons, BoxButtons::ok_cancel);
  EXPECT_EQ(shown[3].kind, BoxKind::error);
  EXPECT_EQ(shown[3].title, "錯誤");
  EXPECT_EQ(shown[3].owner, ".owner");

  box_seam::clear();
  EXPECT_TRUE(box_seam::shown().empty());
}

}  // namespace
}  // namespace folio::tk
