#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "support/loopback_listener.h"
#include "text/utf8.h"
#include "tk/message_box.h"
#include "txe.h"

using namespace std::chrono_literals;
namespace box_seam = folio::tk::box_seam;

namespace {

[[gnu::noinline]] void build_tables_for_startup_test() { throw folio::AssetMissingError("/p/assets/ex.png"); }

std::exception_ptr failure() {
  try {
    build_tables_for_startup_test();
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

}  // namespace

TEST(ConstructionFailure, FirstBoxDependsOnFiveSecondsThenTheTraceback) {
  const std::pair<std::chrono::steady_clock::duration, const char*> cases[] = {
      {0s, "無法啟動工具主函數。 資源 /p/assets/ex.png 遺失"},
      {4900ms, "無法啟動工具主函數。 資源 /p/assets/ex.png 遺失"},
      {5s, "工具在運行時發生錯誤。 資源 /p/assets/ex.png 遺失"},
      {3600s, "工具在運行時發生錯誤。 資源 /p/assets/ex.png 遺失"},
  };
  for (const auto& [elapsed, text] : cases) {
    box_seam::clear();
    folio::app::report_construction_failure(failure(), elapsed);
    const auto shown = box_seam::shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, folio::tk::BoxKind::error);
    EXPECT_EQ(shown[0].title, "錯誤");
    EXPECT_EQ(shown[0].text, text);
    // Without a main window the boxes have no owner.
    EXPECT_EQ(shown[0].owner, "");
    EXPECT_EQ(shown[1].kind, folio::tk::BoxKind::error);
    EXPECT_EQ(shown[1].title, "Traceback");
    const std::string& trace = shown[1].text;
    EXPECT_EQ(trace.rfind("folio::AssetMissingError: 資源 /p/assets/ex.png 遺失\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("build_tables_for_startup_test"), std::string::npos) << trace;
  }
}

TEST(StartupProbe, PrintsTheReplyLine) {
  std::string received;
  std::optional<std::string> failed;
  std::string out;
  {
    folio::testing::LoopbackListener listener([&](int fd) {
      received = folio::testing::receive_once(fd);
      ::send(fd, "Show window success!", 20, 0);
    });
    ::testing::internal::CaptureStdout();
    failed = folio::app::run_startup_probe(listener.port());
    out = ::testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(received, "show_window");
  EXPECT_FALSE(failed);
  EXPECT_EQ(out, "來自萬卷鏈路的回應: Show window success!\n");
}

TEST(StartupProbe, SocketFailureGivesTheBoxTextAndPrintsNothing) {
  ::testing::internal::CaptureStdout();
  const auto failed = folio::app::run_startup_probe(folio::testing::closed_loopback_port());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "啟動萬卷匣失敗，因為已有萬卷匣的背景程式在執行。嘗試打開視窗失敗 [Errno 111] Connection refused");
}

TEST(StartupProbe, AReplyThatIsNotUtf8IsAFailure) {
  folio::testing::LoopbackListener listener([](int fd) {
    folio::testing::receive_once(fd);
    ::send(fd, "\xff\xfe", 2, 0);
  });
  EXPECT_THROW(folio::app::run_startup_probe(listener.port()), folio::text::Utf8Error);
}
