#include "diagnostics/debug_window.h"

#include "diagnostics/output_capture.h"
#include "runtime/process.h"
#include "text/files.h"
#include "text/log.h"
#include "tk/host.h"
#include "tk/window_icon.h"

namespace folio {

namespace {

// The actions take the widget paths they need, not the window object, so a
// button works whatever becomes of the object.
void hide(const std::string& window) { tk::call({"wm", "withdraw", window}); }

void end_program(const std::string& folioware_window) {
  tk::call({"destroy", folioware_window});
  runtime::exit_process(1);
}

// Every line break as CR LF (one already written as CR LF stays as it is).
std::string with_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

void save_text(const std::string& text_box) {
  // The captured text: the text widget keeps one line break of its own at the end.
  const std::string text = tk::call({text_box, "get", "1.0", "end - 1 chars"}).str();
  const std::string path = tk::call({"tk_getSaveFile", "-defaultextension", ".txt"}).str();
  if (path.empty()) return;
  text::replace_file_atomically(path, with_crlf(text));
}

}  // namespace

KDebugWindow::KDebugWindow(const std::string& main_window, const std::filesystem::path& root_dir)
    : textures(root_dir), window_(tk::new_path(main_window, "debug")) {
  tk::call({"toplevel", window_});
  tk::call({"wm", "title", window_, "Debug Window"});
  tk::call({"wm", "geometry", window_, "800x600"});
  // A window icon is cosmetic: a failure is reported and the window goes on.
  runtime::guarded("the debug window's icon", [&] { tk::set_window_icon(window_, textures.wrench_ico); });

  const std::string container = window_ + ".container";
  tk::call({"frame", container});
  tk::call({"pack", container, "-side", "top", "-fill", "both", "-expand", 1});
  const std::string buttons = window_ + ".buttons";
  tk::call({"frame", buttons, "-height", 50});
  tk::call({"pack", buttons, "-side", "bottom", "-fill", "x"});

  stdout_record_box = container + ".text";
  tk::call({"text", stdout_record_box, "-background", "black", "-foreground", "white", "-insertbackground", "white"});
  tk::call({"pack", stdout_record_box, "-side", "left", "-fill", "both", "-expand", 1, "-padx", 10});

  redirect_stdout();

  scrollbar = container + ".scrollbar";
  tk::call({"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command",
            tk::Obj::list({stdout_record_box, "yview"})});
  tk::call({"pack", scrollbar, "-side", "right", "-fill", "y"});
  tk::call({stdout_record_box, "configure", "-yscrollcommand", tk::Obj::list({scrollbar, "set"})});

  const std::string main_path = main_window;
  kill_all_btn = buttons + ".kill";
  tk::call({"button", kill_all_btn, "-text", "強制關閉", "-borderwidth", 2, "-relief", "groove", "-background", "red",
            "-foreground", "white", "-height", 2, "-width", 10, "-command",
            tk::command([main_path] { end_program(main_path); }, window_)});
  tk::call({"pack", kill_all_btn, "-side", "left", "-padx", 10, "-pady", 10});

  const std::string box = stdout_record_box;
  save_stdout_btn = buttons + ".save";
  tk::call({"button", save_stdout_btn, "-text", "轉存輸出", "-borderwidth", 2, "-relief", "groove", "-background",
            "yellow", "-foreground", "black", "-height", 2, "-width", 10, "-command",
            tk::command([box] { save_text(box); }, window_)});
  tk::call({"pack", save_stdout_btn, "-side", "left", "-padx", 6, "-pady", 10});

  const std::string window = window_;
  tk::call({"wm", "protocol", window_, "WM_DELETE_WINDOW", tk::command([window] { hide(window); }, window_)});

  tk::call({stdout_record_box, "insert", "end", "[Debug Window] 重定向Stdout到Stdout捕捉器成功!\n"});
  tk::call({stdout_record_box, "see", "end"});
  tk::call({stdout_record_box, "configure", "-state", "disabled"});
  capture_->ready();

  folioware_window = main_window;
}

void KDebugWindow::redirect_stdout() { capture_ = std::make_unique<diagnostics::OutputCapture>(stdout_record_box); }

void KDebugWindow::close_warning() { hide(window_); }

void KDebugWindow::kill_all() { end_program(folioware_window); }

void KDebugWindow::dump_stdout() { save_text(stdout_record_box); }

void open_debug_window(const KDebugWindow* debug_window) {
  if (!debug_window) {
    log_line("[warn]未設定debug-mode時不應調用open_debug_window，已忽略操作");
    return;
  }
  const std::string window = debug_window->window();
  tk::post([window] {
    if (tk::call({"winfo", "exists", window}).to_bool()) tk::call({"wm", "deiconify", window});
  });
}

}  // namespace folio
