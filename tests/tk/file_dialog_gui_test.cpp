// The file and folder dialogs: scripted answers through the seam, and the
// real dialogs answered through their own buttons.
#include "tk/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/config_files.h"
#include "support/tk_fixture.h"
#include "tk/host.h"

namespace folio::tk {
namespace {

namespace fs = std::filesystem;

class DialogsTest : public folio::testing::TkTest {};

TEST_F(DialogsTest, ScriptedAnswersAreTakenInOrderAndEveryDialogIsRecorded) {
  dialog_seam::answer_next("/srv/share/folder");
  dialog_seam::answer_next("");
  dialog_seam::answer_next("/tmp/picture.png");
  EXPECT_EQ(choose_directory("."), "/srv/share/folder");
  EXPECT_EQ(ask_save_file(".", {.title = "轉存", .defaultextension = ".txt"}), "");
  EXPECT_EQ(ask_open_file(".window1", {.initialdir = "/tmp"}), "/tmp/picture.png");

  const auto shown = dialog_seam::shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, dialog_seam::Kind::directory);
  EXPECT_EQ(shown[0].parent, ".");
  EXPECT_EQ(shown[2].parent, ".window1");
  EXPECT_EQ(shown[1].kind, dialog_seam::Kind::save_file);
  EXPECT_EQ(shown[1].request.title, "轉存");
  EXPECT_EQ(shown[1].request.defaultextension, ".txt");
  EXPECT_EQ(shown[2].kind, dialog_seam::Kind::open_file);
  EXPECT_EQ(shown[2].request.initialdir, "/tmp");
  // No real dialog was made for a scripted answer.
  EXPECT_FALSE(call({"winfo", "exists", ".__tk_filedialog"}).to_bool());
  EXPECT_FALSE(call({"winfo", "exists", ".__tk_choosedir"}).to_bool());

  dialog_seam::clear();
  EXPECT_TRUE(dialog_seam::shown().empty());
}

// Answers the real dialog `dialog` once it is on screen: types `path` into its
// entry and confirms, or presses Cancel when `path` is empty. The dialog
// stands above `owner` when one is given.
void answer_real(const std::string& dialog, const std::string& path, const std::string& owner = {}) {
  folio::testing::when(
      [dialog] { return call({"winfo", "exists", dialog}).to_bool() && call({"winfo", "viewable", dialog}).to_bool(); },
      [dialog, path, owner] {
        EXPECT_EQ(call({"wm", "title", dialog}).str(), "選擇");
        if (!owner.empty()) {
          EXPECT_EQ(call({"wm", "transient", dialog}).str(), owner);
          EXPECT_EQ(call({"winfo", "toplevel", call({"winfo", "parent", dialog})}).str(), owner);
        }
        if (path.empty()) {
          call({dialog + ".contents.f2.cancel", "invoke"});
          return;
        }
        call({dialog + ".contents.f2.ent", "delete", 0, "end"});
        call({dialog + ".contents.f2.ent", "insert", 0, path});
        call({dialog + ".contents.f2.ok", "invoke"});
        // The folder dialog's first OK goes into the folder typed, the
        // second takes it.
        if (dialog == ".__tk_choosedir") call({dialog + ".contents.f2.ok", "invoke"});
      });
}

TEST_F(DialogsTest, TheRealDialogsGiveThePathChosenAndNothingWhenCancelled) {
  folio::testing::TempDir dir;
  const fs::path file = dir.path() / "圖片.png";
  folio::testing::write_bytes(file, "x");
  const fs::path folder = dir.path() / "資料夾";
  fs::create_directory(folder);

  answer_real(".__tk_filedialog", file.string());
  EXPECT_EQ(ask_open_file(".", {.title = "選擇", .initialdir = dir.path().string()}), file.string());
  answer_real(".__tk_filedialog", "");
  EXPECT_EQ(ask_open_file(".", {.title = "選擇", .initialdir = dir.path().string()}), "");

  answer_real(".__tk_choosedir", folder.string());
  EXPECT_EQ(choose_directory(".", {.title = "選擇", .initialdir = dir.path().string()}), folder.string());
  answer_real(".__tk_choosedir", "");
  EXPECT_EQ(choose_directory(".", {.title = "選擇", .initialdir = dir.path().string()}), "");

  answer_real(".__tk_filedialog", (dir.path() / "輸出").string());
  EXPECT_EQ(ask_save_file(".", {.title = "選擇", .initialdir = dir.path().string(), .defaultextension = ".txt"}),
            (dir.path() / "輸出.txt").string());
  EXPECT_EQ(dialog_seam::shown().size(), 5u);
}

TEST_F(DialogsTest, ADialogIsAChildOfTheWindowThatAskedAndStaysAboveIt) {
  const std::string window = ".asker";
  call({"toplevel", window});
  call({"wm", "geometry", window, "300x200+40+40"});
  call({"update"});
  const std::string inner = window + ".inner";
  call({"frame", inner});
  call({"pack", inner});

  // Named by the window or by a widget inside it.
  answer_real(window + ".__tk_choosedir", "", window);
  EXPECT_EQ(choose_directory(window, {.title = "選擇"}), "");
  answer_real(window + ".__tk_filedialog", "", window);
  EXPECT_EQ(ask_open_file(inner, {.title = "選擇"}), "");
  answer_real(window + ".__tk_filedialog", "", window);
  EXPECT_EQ(ask_save_file(window, {.title = "選擇"}), "");
  // A window that has gone leaves the dialog to the main window.
  answer_real(".__tk_choosedir", "");
  EXPECT_EQ(choose_directory(".gone", {.title = "選擇"}), "");
  EXPECT_EQ(dialog_seam::shown().size(), 4u);
}

// Typing goes to the entry of a dialog: when the dialog window itself is
// given the keyboard from outside it (by a window manager, or by the program
// bringing the dialog forward), the entry takes it. Each dialog, also when
// shown again after the user had moved the keyboard on in it.
TEST_F(DialogsTest, TheKeyboardGivenToADialogGoesOnToItsEntry) {
  for (const char* dialog : {".__tk_choosedir", ".__tk_filedialog", ".__tk_choosedir"}) {
    SCOPED_TRACE(dialog);
    const std::string entry = std::string(dialog) + ".contents.f2.ent";
    const std::string ok = std::string(dialog) + ".contents.f2.ok";
    std::string moved_on, given_to_dialog;
    folio::testing::when(
        [&] { return call({"winfo", "exists", entry}).to_bool() && call({"winfo", "viewable", entry}).to_bool(); },
        [&] {
          call({"focus", "-force", ok});
          call({"update"});
          moved_on = call({"focus"}).str();
          // To a window outside the dialog, and straight back to the
          // dialog itself.
          call({"focus", "-force", "."});
          call({"focus", "-force", dialog});
          call({"update"});
          given_to_dialog = call({"focus"}).str();
          call({std::string(dialog) + ".contents.f2.cancel", "invoke"});
        });
    if (std::string_view(dialog) == ".__tk_choosedir") {
      EXPECT_EQ(choose_directory(".", {.title = "選擇"}), "");
    } else {
      EXPECT_EQ(ask_open_file(".", {.title = "選擇"}), "");
    }
    EXPECT_EQ(moved_on, ok);
    EXPECT_EQ(given_to_dialog, entry);
  }
}

}  // namespace
}  // namespace folio::tk
