// The main window's "OpenBook" and "管理書籍" buttons reach the picker that
// the application object made hidden, and new management windows.
#include <algorithm>

#include "support/main_window_run.h"
#include "support/tk_fixture.h"
#include "support/widgets.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace folio {
namespace {

using folio::testing::MainWindowRun;
using tk::call;

using BookButtons = folio::testing::TkTest;

std::vector<std::string> rows(const std::string& window) {
  std::vector<std::string> out;
  const std::string listbox = folio::testing::widgets_of_class(window, "Listbox").at(0);
  for (const auto& row : call({listbox, "get", 0, "end"}).to_list()) out.push_back(row.str());
  return out;
}

TEST_F(BookButtons, ReachThePickerAndNewManagementWindows) {
  tk::box_seam::answer_unscripted_by_default(true);
  MainWindowRun program({"--no-background"}, folio::testing::crlf({"Add>{one}~{url=https://one.example}"}));
  ASSERT_TRUE(program.run([&] {
    MainWindowRun::settle();
    // The application object is still being built: its picker is found by title.
    std::string picker;
    for (const auto& w : folio::testing::toplevels()) {
      if (call({"wm", "title", w}).str() == "OpenBook") picker = w;
    }
    ASSERT_FALSE(picker.empty());
    EXPECT_EQ(call({"wm", "state", picker}).str(), "withdrawn");

    // A book added by hand after start-up is listed at the press.
    folio::testing::write_bytes(program.dir() / "config.ini",
                                folio::testing::crlf({"Add>{one}~{url=https://one.example}", "Add>{two}~{/bin/two}"}));
    folio::testing::invoke(folio::testing::widget_with_text(MainWindowRun::canvas(), "OpenBook"));
    MainWindowRun::settle();
    EXPECT_EQ(call({"wm", "state", picker}).str(), "normal");
    EXPECT_EQ(rows(picker), (std::vector<std::string>{"one", "two"}));

    const auto before = folio::testing::toplevels();
    for (int i = 0; i < 2; ++i) {
      folio::testing::invoke(folio::testing::widget_with_text(MainWindowRun::canvas(), "管理書籍"));
    }
    MainWindowRun::settle();
    auto after = folio::testing::toplevels();
    std::vector<std::string> made;
    for (const auto& w : after) {
      if (std::find(before.begin(), before.end(), w) == before.end()) made.push_back(w);
    }
    ASSERT_EQ(made.size(), 2u);
    for (const auto& w : made) {
      EXPECT_EQ(call({"wm", "title", w}).str(), "管理書籍");
      EXPECT_EQ(rows(w), (std::vector<std::string>{"one > https://one.example", "two > /bin/two"}));
    }
  }));
}

}  // namespace
}  // namespace folio
