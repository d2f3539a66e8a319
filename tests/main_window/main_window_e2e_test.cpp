// The built program's main window as the window manager sees it: its close
// request without a background program ends the process with status 0; a
// wallpaper that cannot be used at start is logged and the background colour
// shown instead.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "support/config_files.h"
#include "support/heavy_pictures.h"
#include "support/picture_bytes.h"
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

// A wallpaper whose header claims more pixels than any picture may have
// (a 16 KB TIFF file claiming 30000 x 30000) is refused from its header at
// start: one log line, no box, and the canvas shows the background colour.
TEST_F(MainWindowE2E, AWallpaperAboveThePixelLimitIsLoggedAndTheBackgroundColourShown) {
  const std::string huge = (folder_->dir() / "huge.tif").string();
  folio::testing::write_bytes(huge, folio::testing::tiff_claiming(30000, 30000));
  folio::testing::write_bytes(folder_->dir() / "config.ini",
                              folio::testing::crlf({"SetBackground>{\"" + huge + "\"}", "SetBackgroundColor>{#204060}"}));
  ProgramRun run(folder_->exe(), {"--no-background"});
  driver_ = TkDriver::attach(run.pid());
  ASSERT_TRUE(driver_) << run.out() << run.err();
  const std::string logged = "[err]無法載入桌布，改用背景顏色: cannot open picture \"" + huge +
                             "\": the picture is too large: it declares 30000x30000 pixels";
  ASSERT_TRUE(folio::testing::wait_until([&] { return run.out().find(logged) != std::string::npos; })) << run.out();
  const std::string canvas = driver_->send({"grid", "slaves", ".", "-row", "0", "-column", "0"});
  EXPECT_EQ(driver_->send({canvas, "find", "all"}), "");
  EXPECT_EQ(driver_->send({canvas, "cget", "-background"}), "#204060");
  EXPECT_TRUE(driver_->boxes().empty());
  run.kill(SIGTERM);
}

// A wallpaper that is no regular file (a pipe, a link to /dev/zero) or
// whose decoding would take more memory than the program may use (a lossless
// WebP of 28 bytes that decodes to 16383 x 16383) is refused at start before
// anything of it is decoded: one log line, no box, the background colour.
// Before, a pipe kept the opening waiting for ever and /dev/zero was read
// without end.
struct Refused {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  const char* reason;
};

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

class RefusedWallpaperE2E : public folio::testing::ProgramTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedWallpaperE2E, IsLoggedAtStartAndTheBackgroundColourShown) {
  const std::filesystem::path picture = folder_->dir() / GetParam().name;
  GetParam().make(picture);
  folio::testing::write_bytes(folder_->dir() / "config.ini",
                              folio::testing::crlf({"SetBackground>{\"" + picture.string() + "\"}",
                                                    "SetBackgroundColor>{#204060}"}));
  ProgramRun run(folder_->exe(), {"--no-background"});
  driver_ = TkDriver::attach(run.pid());
  ASSERT_TRUE(driver_) << run.out() << run.err();
  const std::string logged = "[err]無法載入桌布，改用背景顏色: cannot open picture \"" + picture.string() + "\": " +
                             GetParam().reason;
  ASSERT_TRUE(folio::testing::wait_until([&] { return run.out().find(logged) != std::string::npos; })) << run.out();
  const std::string canvas = driver_->send({"grid", "slaves", ".", "-row", "0", "-column", "0"});
  EXPECT_EQ(driver_->send({canvas, "find", "all"}), "");
  EXPECT_EQ(driver_->send({canvas, "cget", "-background"}), "#204060");
  EXPECT_TRUE(driver_->boxes().empty());
  run.kill(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(
    Wallpapers, RefusedWallpaperE2E,
    ::testing::Values(
        Refused{"pipe.png", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                "it is not a regular file"},
        Refused{"zero.png", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
                "it is not a regular file"},
        Refused{"lossless.webp",
                [](const std::filesystem::path& p) {
                  folio::testing::write_bytes(p, folio::testing::heavy_webp_lossless(16383, 16383));
                },
                "the picture is too large: it declares 16383x16383 pixels"}),
    [](const ::testing::TestParamInfo<Refused>& info) {
      std::string name = info.param.name;
      name = name.substr(0, name.find('.'));
      return name;
    });

}  // namespace
