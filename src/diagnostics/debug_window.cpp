/*
 * Builds a window that collects the process's output in a text box, and handles its two buttons,
 * its closing and its reopening. The constructor makes the text box first, starts the capture on
 * that box's path, and calls ready() only after adding its own greeting. Text captured in between
 * waits in the capture, so the greeting stays the first line. Reopening goes through a step posted
 * to the UI thread.
 */
#include "diagnostics/debug_window.h"

#include "diagnostics/output_capture.h"
#include "runtime/log.h"
#include "runtime/process.h"
#include "text/files.h"
#include "tk/window.h"

namespace folio {

namespace {

// The actions take the widget paths they need, not the window object, so a
// button works whatever becomes of the object.
void end_program(const std::string& folioware_window) {
  // Destroying the main window takes this child window and its text box along, which makes the
  // capture restore the former descriptors and write out text not yet shown before the process
  // exits.
  tk::call({"destroy", folioware_window});
  runtime::exit_process(1);
}

void save_text(const tk::Text& text_box) {
  // The captured text: the text widget keeps one line break of its own at the end.
  const std::string text = text_box.content();
  // The dialog belongs to the debug window, the text box's window.
  const std::string path = tk::ask_save_file(text_box.path(), {.defaultextension = ".txt"});
  if (path.empty()) return;
  text::replace_file_atomically(path, text::with_crlf(text));
}

}  // namespace

// Members initialise in declaration order, so textures must stay declared ahead of window_, which
// takes its icon from it.
KDebugWindow::KDebugWindow(const std::string& main_window, const std::filesystem::path& root_dir)
    : textures(root_dir),
      window_(main_window,
              {.title = "Debug Window", .geometry = "800x600", .icon = textures.wrench_ico, .kind = "debug"}) {
  const tk::Frame container(window_.path());
  container.pack({.side = "top", .fill = "both", .expand = true});
  const tk::Frame buttons(window_.path(), {.height = 50});
  buttons.pack({.side = "bottom", .fill = "x"});

  const tk::Text box(container.path(), {.bg = "black", .fg = "white", .insertbackground = "white"});
  box.pack({.side = "left", .fill = "both", .expand = true, .padx = 10});
  stdout_record_box = box.path();

  // Needs stdout_record_box set and the widget in existence: the capture throws for a path that
  // names no window.
  redirect_stdout();

  const tk::Scrollbar bar(container.path(), {.orient = "vertical", .themed = true});
  bar.pack({.side = "right", .fill = "y"});
  bar.attach(box);
  scrollbar = bar.path();

  const std::string main_path = main_window;
  const tk::Button kill(buttons.path(), {.text = "強制關閉",
                                         .width = 10,
                                         .height = 2,
                                         .bg = "red",
                                         .fg = "white",
                                         .borderwidth = 2,
                                         .relief = "groove",
                                         .command = [main_path] { end_program(main_path); }});
  kill.pack({.side = "left", .padx = 10, .pady = 10});
  kill_all_btn = kill.path();

  const tk::Button save(buttons.path(), {.text = "轉存輸出",
                                         .width = 10,
                                         .height = 2,
                                         .bg = "yellow",
                                         .fg = "black",
                                         .borderwidth = 2,
                                         .relief = "groove",
                                         .command = [box] { save_text(box); }});
  save.pack({.side = "left", .padx = 6, .pady = 10});
  save_stdout_btn = save.path();

  const tk::Toplevel window = window_;
  // Hiding keeps the text box alive; destroying it would end the capture for good.
  window_.on_close([window] { window.hide(); });

  box.append("[Debug Window] 重定向Stdout到Stdout捕捉器成功!\n");
  box.set_read_only(true);
  capture_->ready();

  folioware_window = main_window;
  // Made after the main window was shown, it comes in front of it.
  window_.show();
}

void KDebugWindow::redirect_stdout() { capture_ = std::make_unique<diagnostics::OutputCapture>(stdout_record_box); }

void open_debug_window(const KDebugWindow* debug_window) {
  if (!debug_window) {
    log_line("[warn]未設定debug-mode時不應調用open_debug_window，已忽略操作");
    return;
  }
  // The path is copied here, so the posted step never touches the KDebugWindow object, which may
  // be gone by then.
  const std::string window = debug_window->window();
  tk::post_to(window, [window] { tk::Toplevel::existing(window).show(); });
}

}  // namespace folio
