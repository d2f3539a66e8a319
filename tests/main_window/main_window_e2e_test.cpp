// The built program's main window as the window manager sees it: its close
// request without a background program ends the process with status 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/program_run.h"
#include "tk/host.h"

// After the test framework: Xlib defines names such as None as macros.
#include <X11/Xlib.h>

namespace {

using folio::testing::ProgramRun;
using folio::testing::TkDriver;

// Sends WM_DELETE_WINDOW to the client window that the window manager would
// see for the toplevel whose own X window is `toplevel_id`: its wrapper.
bool request_close(unsigned long toplevel_id) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display.get(), toplevel_id, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = parent;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display.get(), parent, False, NoEventMask, &event) != 0;
  XFlush(display.get());
  return sent;
}

using MainWindowE2E = folio::testing::ProgramTest;

TEST_F(MainWindowE2E, WithoutABackgroundProgramTheCloseBoxEndsTheProcessWithZero) {
  ProgramRun run(folder_->exe(), {"--no-background"});
  driver_ = TkDriver::attach(run.pid());
  ASSERT_TRUE(driver_) << run.out() << run.err();
  ASSERT_TRUE(folio::testing::wait_until([&] { return driver_->main_window_mapped(); }));
  EXPECT_EQ(driver_->send({"wm", "title", "."}), "萬卷匣");
  const unsigned long id = std::stoul(driver_->send({"winfo", "id", "."}), nullptr, 16);
  ASSERT_TRUE(request_close(id));
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.err(), "");
  EXPECT_NE(run.out().find("[info]主版面加載中...\n"), std::string::npos) << run.out();
}

}  // namespace
