// The main window's "OpenBook" and "管理書籍" buttons reach the picker, built
// at the first press, and new management windows.
#include <algorithm>
#include <atomic>
#include <thread>

#include "app/folioware.h"
#include "books/open_book.h"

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
    // No picker window until the first press; the registry serves already.
    const auto titled = [](const std::string& title) {
      std::vector<std::string> found;
      for (const auto& w : folio::testing::toplevels()) {
        if (call({"wm", "title", w}).str() == title) found.push_back(w);
      }
      return found;
    };
    EXPECT_TRUE(titled("OpenBook").empty());
    folio::OpenBook& registry = *program.app().OpenBook;
    EXPECT_TRUE(registry.check_if_book_exist("one"));
    // A command-port opening of a name that is no book, before the picker
    // was ever shown: its error box, and still no picker.
    std::atomic<bool> done{false};
    std::thread port([&] {
      registry.start_open_book("missing");
      done = true;
    });
    tk::run_until([&] { return done.load(); });
    port.join();
    EXPECT_EQ(tk::box_seam::shown().back().text, "無法打開書籍! (找不到指定的開啟方式)");
    EXPECT_TRUE(titled("OpenBook").empty());

    // A book added by hand after start-up is listed at the first press.
    folio::testing::write_bytes(program.dir() / "config.ini",
                                folio::testing::crlf({"Add>{one}~{url=https://one.example}", "Add>{two}~{/bin/two}"}));
    folio::testing::invoke(folio::testing::widget_with_text(MainWindowRun::canvas(), "OpenBook"));
    MainWindowRun::settle();
    ASSERT_EQ(titled("OpenBook").size(), 1u);
    const std::string picker = titled("OpenBook").front();
    EXPECT_EQ(picker, registry.window());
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
    // A second press shows the same picker.
    call({"wm", "withdraw", picker});
    folio::testing::invoke(folio::testing::widget_with_text(MainWindowRun::canvas(), "OpenBook"));
    MainWindowRun::settle();
    EXPECT_EQ(titled("OpenBook"), std::vector<std::string>{picker});
    EXPECT_EQ(call({"wm", "state", picker}).str(), "normal");
  }));
}

}  // namespace
}  // namespace folio
