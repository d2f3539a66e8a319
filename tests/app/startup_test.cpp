/*
 * Checks what a start reports in three places: after a failed construction, when it probes a
 * program that may already be running, and in the asset step. Boxes are read back through
 * box_seam, whose record is cleared before each measured call, so the expected counts belong to
 * that call alone. The probe talks to a loopback listener that plays the running program. The
 * asset tests work on a really packed store in a temporary folder, and each call of the step
 * builds a new AssetsUtil, as a new start would.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "assets_util.h"
#include "support/config_files.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"
#include "text/utf8.h"
#include "tk/message_box.h"
#include "txe.h"

using namespace std::chrono_literals;
namespace box_seam = folio::tk::box_seam;

namespace {

// Kept out of line so that it has a stack frame of its own; the traceback assertion looks for this
// function's name.
[[gnu::noinline]] void build_tables_for_startup_test() { throw folio::AssetMissingError("/p/assets/ex.png"); }

// Hands the thrown error over as an exception_ptr, the form the report takes. The empty return
// merely satisfies the compiler, since the call above it throws unconditionally.
std::exception_ptr failure() {
  try {
    build_tables_for_startup_test();
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

}  // namespace

// The cases sit on both sides of the limit: 4900ms still gives the start-up wording, while exactly
// 5s already gives the running wording.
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
    // An ASSERT, because the lines below index both boxes and must not run on a shorter list.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, folio::tk::BoxKind::error);
    EXPECT_EQ(shown[0].title, "錯誤");
    EXPECT_EQ(shown[0].text, text);
    // Without a main window the boxes have no owner.
    EXPECT_EQ(shown[0].owner, "");
    EXPECT_EQ(shown[1].kind, folio::tk::BoxKind::error);
    EXPECT_EQ(shown[1].title, "Traceback");
    const std::string& trace = shown[1].text;
    // rfind with position 0 can match only at the start, so this is a prefix test: the trace opens
    // with the error's type and message.
    EXPECT_EQ(trace.rfind("folio::AssetMissingError: 資源 /p/assets/ex.png 遺失\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("build_tables_for_startup_test"), std::string::npos) << trace;
  }
}

TEST(StartupProbe, PrintsTheReplyLine) {
  // The listener's callback writes this by reference, so it is declared outside the block and read
  // after the listener has gone.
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
  // The capture is ended before ASSERT_TRUE, which leaves the test at once when it fails.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "啟動萬卷匣失敗，因為已有萬卷匣的背景程式在執行。嘗試打開視窗失敗 [Errno 111] Connection refused");
}

// The byte 0xff cannot occur in UTF-8. Unlike a refused connection, which comes back as box text,
// a bad reply leaves the probe as an exception.
TEST(StartupProbe, AReplyThatIsNotUtf8IsAFailure) {
  folio::testing::LoopbackListener listener([](int fd) {
    folio::testing::receive_once(fd);
    ::send(fd, "\xff\xfe", 2, 0);
  });
  EXPECT_THROW(folio::app::run_startup_probe(listener.port()), folio::text::Utf8Error);
}

namespace {

namespace fs = std::filesystem;

const std::string kExtractAgain =
    "新版本的萬卷匣可能需要更多新材質，解壓縮新材質通常在第一次啟動萬卷匣時才執行(不會在更新後再次執行)，"
    "需要重新解壓縮材嗎?";

// A program folder in a fresh temporary folder whose store holds one picture.
// Puts the working directory back afterwards.
class AssetStep : public ::testing::Test {
 protected:
  // No assets folder is made here, so the first prepare() of a test takes the extraction path.
  void SetUp() override {
    fs::create_directories(root_ / "source");
    fs::create_directories(root_ / "build");
    folio::testing::write_bytes(root_ / "source" / "ex.png", "ex bytes");
    folio::assets::pack(root_ / "source", root_ / "build" / "assets_info.json");
    box_seam::clear();
  }
  void TearDown() override {
    // The step can leave the process inside the temporary folder, so it moves out before dir_ is
    // destroyed.
    fs::current_path(saved_cwd_);
    box_seam::clear();
  }

  // The asset step of a start, `answer` scripted for a question.
  bool prepare(folio::tk::BoxAnswer answer = folio::tk::BoxAnswer::no) {
    box_seam::clear();
    box_seam::answer_next(answer);
    folio::AssetsUtil assets(root_.string());
    ::testing::internal::CaptureStdout();
    const bool goes_on = folio::app::prepare_assets(assets);
    ::testing::internal::GetCapturedStdout();
    return goes_on;
  }
  static void expect_question(const box_seam::Shown& box) {
    EXPECT_EQ(box.buttons, folio::tk::BoxButtons::yes_no);
    EXPECT_EQ(box.title, "資源管理器");
    EXPECT_EQ(box.text, kExtractAgain);
    EXPECT_EQ(box.owner, "");
  }
  static void expect_failure(const box_seam::Shown& box) {
    EXPECT_EQ(box.kind, folio::tk::BoxKind::error);
    EXPECT_EQ(box.title, "錯誤");
    EXPECT_EQ(box.text, "解壓縮資源失敗，請重新安裝萬卷匣。");
    EXPECT_EQ(box.owner, "");
  }

  const fs::path saved_cwd_ = fs::current_path();
  folio::testing::TempDir dir_{"folio-asset-step"};
  // Initialised from dir_, which therefore has to be declared before it.
  const fs::path root_ = dir_.path();
};

TEST_F(AssetStep, TheQuestionThenTheConfirmationOrTheFailureBox) {
  // The first start extracts the folder without a box, the next finds it intact.
  EXPECT_TRUE(prepare());
  EXPECT_TRUE(prepare());
  EXPECT_TRUE(box_seam::shown().empty());

  // The file stays present but its digest changes, which leads to the question instead of a silent
  // extraction.
  folio::testing::write_bytes(root_ / "assets" / "ex.png", "damaged");
  EXPECT_FALSE(prepare(folio::tk::BoxAnswer::no));
  auto shown = box_seam::shown();
  ASSERT_EQ(shown.size(), 2u);
  expect_question(shown[0]);
  expect_failure(shown[1]);
  EXPECT_EQ(folio::testing::read_bytes(root_ / "assets" / "ex.png"), "damaged");

  EXPECT_TRUE(prepare(folio::tk::BoxAnswer::yes));
  shown = box_seam::shown();
  ASSERT_EQ(shown.size(), 2u);
  expect_question(shown[0]);
  EXPECT_EQ(shown[1].kind, folio::tk::BoxKind::info);
  EXPECT_EQ(shown[1].title, "資源管理器");
  EXPECT_EQ(shown[1].text, "解壓縮成功!");
  EXPECT_EQ(shown[1].owner, "");
  EXPECT_EQ(folio::testing::read_bytes(root_ / "assets" / "ex.png"), "ex bytes");
}

TEST_F(AssetStep, AnExtractionThatDisagreesWithTheDigestsEndsWithTheFailureBoxOnly) {
  // The store's data no longer matches its digests.
  const fs::path store = root_ / "build" / "assets_info.json";
  std::string json = folio::testing::read_bytes(store);
  const std::string data = folio::assets::base64_encode("ex bytes");
  // Swaps the picture's data and leaves its digest alone. Were the old text not found, replace
  // would throw std::out_of_range, so the edit cannot miss unnoticed.
  json.replace(json.find(data), data.size(), folio::assets::base64_encode("other bytes"));
  folio::testing::write_bytes(store, json);

  // First start: the extraction runs but is checked before it counts.
  EXPECT_FALSE(prepare());
  auto shown = box_seam::shown();
  ASSERT_EQ(shown.size(), 1u);
  expect_failure(shown[0]);
  // Later start: Yes extracts again, still wrong, so no success box.
  EXPECT_FALSE(prepare(folio::tk::BoxAnswer::yes));
  shown = box_seam::shown();
  ASSERT_EQ(shown.size(), 2u);
  expect_question(shown[0]);
  expect_failure(shown[1]);
}

}  // namespace
