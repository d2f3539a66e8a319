// The message boxes, the input dialog, the debug window and the rolling text.
#include <functional>
#include <string>

#include "diagnostics/debug_window.h"
#include "qmxextra.h"
#include "runtime/log.h"
#include "screens.h"
#include "tk/host.h"
#include "tk/message_box.h"

namespace folio::screens {

// Returns at once; the asking happens in later steps of the event loop. `find` is copied into
// those steps, but `context` is held by reference and must outlive them all. The Context made in
// main does, as it lives until the whole build-and-capture expression is done.
void capture_when_up(std::function<std::string()> find, const Context& context) {
  tk::post([find, &context] {
    const std::string window = find();
    if (window.empty()) {
      // The timer starts a fresh round instead of looping here, so the event loop is free to build
      // and draw the window in between. There is no limit on the rounds: while `find` returns an
      // empty string, the waiting goes on.
      tk::call({"after", 20, tk::command([find, &context] { capture_when_up(find, context); })});
    } else {
      // With the callback from main this does not return: the process exits with 0 after the
      // picture is saved, or with 1 if the capture throws.
      context.capture_and_exit(window);
    }
  });
}

void capture_box_when_up(const Context& context) {
  capture_when_up(
      [] {
        // With several boxes open, the last of the list is taken. With none, the empty string
        // makes capture_when_up ask again.
        const auto boxes = tk::box_seam::open_boxes();
        return boxes.empty() ? std::string() : boxes.back();
      },
      context);
}

}  // namespace folio::screens

namespace {

using folio::screens::capture_when_up;
using folio::tk::call;

// Shows a box and captures it while it waits; the process ends there.
std::string box_screen(const folio::tk::BoxRequest& request, const folio::screens::Context& context) {
  call({"wm", "withdraw", "."});
  // This has to come before message_box, which keeps control until the box is answered. The posted
  // step then runs in the event loop in which the box waits.
  folio::screens::capture_box_when_up(context);
  folio::tk::message_box(request);
  return {};
}

}  // namespace

FOLIO_SCREEN(message_box_info, "an information box") {
  return box_screen({.kind = folio::tk::BoxKind::info, .title = "資訊", .text = "配置檔案刷新成功!"}, context);
}

FOLIO_SCREEN(message_box_question, "a yes/no question") {
  return box_screen({.kind = folio::tk::BoxKind::info,
                     .title = "資訊",
                     .text = "您要加入的書籍名稱已在書籍列表裡，需要使用新執行檔路徑替換原來的資料嗎?",
                     .buttons = folio::tk::BoxButtons::yes_no},
                    context);
}

FOLIO_SCREEN(message_box_error, "an error box with a long text") {
  return box_screen({.kind = folio::tk::BoxKind::error,
                     .title = "錯誤",
                     .text = "指定的書籍/程式無法打開，錯誤代碼:\n[Errno 2] No such file or directory: "
                             "'/home/reader/games/老遊戲/start.exe'\n執行檔案路徑: /home/reader/games/老遊戲/start.exe"},
                    context);
}

FOLIO_SCREEN(message_box_long_1280x800, "the warning for a config.ini of 100,000 bad lines on a 1280x800 screen") {
  std::string report = "##設定檔讀取器 > 錯誤訊息##\n\n";
  // Gives the lines the numbers 1 to 100,000, between a heading and a closing sentence, so the
  // text is far taller than the screen.
  for (int line = 1; line <= 100000; ++line) report += "第" + std::to_string(line) + "行: 錯誤訊息:找不到設定傳遞符(又稱括號)\n";
  report += "\n\n所有出現錯誤的設定直到修正之前都不會被套用!!!";
  return box_screen({.kind = folio::tk::BoxKind::warning, .title = "警告", .text = report}, context);
}

FOLIO_SCREEN(message_box_names_taken_1280x800,
             "the warning after saving 60 found books whose names are taken, on a 1280x800 screen") {
  std::string failed;
  // Each round adds one line of name and path; the first reads "setup (1):
  // /home/reader/games/遊戲1/setup.exe".
  for (int i = 1; i <= 60; ++i) {
    failed += "setup (" + std::to_string(i) + "): /home/reader/games/遊戲" + std::to_string(i) + "/setup.exe\n";
  }
  return box_screen({.kind = folio::tk::BoxKind::warning,
                     .title = "警告",
                     .text = "某些書籍加入失敗:\n" + failed +
                             "\n如果您想要加入這些書籍，請刪除已被舊書籍占用的名稱，\n再嘗試保存一次。"},
                    context);
}

FOLIO_SCREEN(input_dialog, "the input dialog that asks for a new book name") {
  call({"wm", "withdraw", "."});
  capture_when_up(
      [] {
        // The dialog's path is not known here, so it is looked for among the children of the root
        // window by its prefix. The viewable test skips a dialog that exists but is not mapped
        // yet, which would have no pixels to capture.
        for (const auto& child : call({"winfo", "children", "."}).to_list()) {
          if (child.str().starts_with(".input") && call({"winfo", "viewable", child}).to_bool()) return child.str();
        }
        return std::string();
      },
      context);
  // The dialog is given the variable by name, so `answer` has to stay in scope until the call
  // returns.
  folio::tk::Var answer{folio::tk::Obj("舊的書名")};
  folio::qmx_input_window(".", answer.name(), "修改書籍名稱", "輸入新書籍名稱", "修改");
  return {};
}

FOLIO_SCREEN(debug_window, "the debug window with some captured log lines") {
  call({"wm", "withdraw", "."});
  // Static, because main draws and captures the window after this function has returned. It is
  // built before the lines below are logged, so that it is there to receive them.
  static folio::KDebugWindow window(".", context.source_dir);
  folio::log_line("[info]背景程式已創建");
  folio::log_line("[CFGParser]解析設定檔完成");
  folio::log_line("[OpenBook]Exec info : /home/reader/books/notes.txt");
  folio::log_line("[OpenBook]檔案 /home/reader/books/notes.txt 似乎不是可執行檔案。 正在使用替代方法開啟...");
  folio::log_error_text("Exception in command ::folio_cmd_42:\nstd::runtime_error: an example traceback");
  return window.window();
}

FOLIO_SCREEN(rolling_text, "the rolling text of the about window") {
  const std::string top = folio::tk::new_path(".", "about");
  call({"toplevel", top});
  call({"wm", "withdraw", "."});
  // Static for the same reason as the debug window: the event loop still runs for 600 ms after the
  // return, and the text needs its object during that time. The toplevel has to exist before a
  // widget can be created inside it.
  static folio::DynamicRollingText rolling(top, {"萬卷匣 3.2.0", "", "程式設計", "  Folioware team", "", "圖示",
                                                 "  the artwork tools", "", "感謝所有使用者!"},
                                           300, 200, 1, 30, {"Bahnschrift", 10, {"bold"}});
  call({"pack", rolling.path(), "-side", "right", "-anchor", "center", "-fill", "y"});
  return top;
}
