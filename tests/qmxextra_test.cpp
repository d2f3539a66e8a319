// The parts of the shared dialogs module that need no window.
#include <gtest/gtest.h>

#include "qmxextra.h"
#include "support/config_files.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace folio {
namespace {

TEST(QMXUnknownException, ReadsItsMessageAndValue) {
  const struct {
    // An absent value leaves the message bare, while a given one is turned into text and appended
    // after ": ".
    QMXUnknownException error;
    const char* text;
  } cases[] = {
      {QMXUnknownException(), "Qmx exception."},
      {QMXUnknownException("Qmx exception.", 3), "Qmx exception.: 3"},
      {QMXUnknownException("Qmx exception.", std::string()), "Qmx exception.: "},  // an empty value is a value
      {QMXUnknownException("bad", "x"), "bad: x"},
      {QMXUnknownException("bad", std::nullopt), "bad"},
  };
  // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
  for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text);
  const QMXUnknownException with_value("m", 2.5);
  EXPECT_EQ(with_value.message, "m");
  EXPECT_EQ(with_value.value, "2.5");
  EXPECT_EQ(QMXUnknownException().value, std::nullopt);
  EXPECT_THROW(throw QMXUnknownException(), std::exception);
}

TEST(TimedMessageWithoutToolkit, RecordsTheBoxOrWritesTheUsageLine) {
  // Stops here if the toolkit is running, since the calls below are meant to take the path without
  // one.
  ASSERT_FALSE(tk::alive());
  // Recorded boxes outlive a test, so the count below needs an empty record.
  tk::box_seam::clear();
  const auto lines = folio::testing::logged_lines([] {
    qmx_message_with_timeout("正在打開書籍...", "準備中", "info", 200);
    qmx_message_with_timeout("x", "y", "warn");
  });
  EXPECT_EQ(lines, std::vector<std::string>{"[qmx]Unknown usage. Use type 'info' or 'warning' or 'error' not warn"});
  const auto shown = tk::box_seam::shown();
  // "info" leaves the one record; "warn" is not an accepted type and yields the usage line
  // instead.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "準備中");
  EXPECT_EQ(shown[0].buttons, tk::BoxButtons::ok);
}

}  // namespace
}  // namespace folio
