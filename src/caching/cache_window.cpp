// The caching window.
#include "caching/cache_window.h"

#include <filesystem>

#include "caching/core/copy_job.h"
#include "job_window/title_marquee.h"
#include "job_window/window_job.h"
#include "tk/file_dialog.h"
#include "tk/window.h"

namespace folio::caching {

namespace {

using tk::Obj;

tk::Font semibold(int size) { return tk::Font{"Cascadia Mono SemiBold", size}; }

// One window's state: its handlers hold it, so it goes with the window.
class CacheWindow {
 public:
  // The context is copied, so its callbacks, icon path and job settings stay valid for the
  // window's whole life, whatever the caller does with its own.
  explicit CacheWindow(const CacheWindowContext& context) : context_(context) {}

  // Takes the owning pointer to this same object so that the close handler and the buttons can
  // capture it; a bare `this` would dangle once build_cache_window returns.
  void build(const std::shared_ptr<CacheWindow>& self);

  void change_src_dir() { choose(src_dir_, src_pin_); }
  void change_dest_dir() { choose(dest_dir_, dest_pin_); }
  void do_cache();
  void stop_fcopy();
  void exit_window();

  const tk::Toplevel& window() const { return FCache_window_; }

 private:
  void choose(std::string& dir, FolderPin& pin);
  void focus_back() const {
    tk::focus_back(FCache_window_.path());
  }

  CacheWindowContext context_;
  tk::Toplevel FCache_window_;
  std::string src_dir_;
  std::string dest_dir_;
  // The folders as they stood when chosen: a copy refuses other ones.
  FolderPin src_pin_;
  FolderPin dest_pin_;
  // Tied to its checkbutton by variable name and read with truth() at each start, so a tick
  // changed during a copy counts only for the next one.
  tk::Var print_file_path_info_to_stdout_var_{Obj::boolean(false)};
  tk::Var calculate_number_of_files_var_{Obj::boolean(false)};
  tk::Var progress_var_{Obj(0)};
  tk::Label cache_info_;
  tk::Progressbar progress_bar_;
  std::shared_ptr<job_window::TitleMarquee> marquee_;
  // Made in build(), because it needs the paths of widgets that do not exist before then.
  std::unique_ptr<job_window::JobRunner> runner_;
};

void CacheWindow::build(const std::shared_ptr<CacheWindow>& self) {
  FCache_window_ = tk::Toplevel(context_.owner, {.title = "緩存",
                                                 .geometry = "500x320",
                                                 .icon = context_.icon_path,
                                                 .resizable = true,
                                                 .on_close = [self] { self->exit_window(); },
                                                 .kind = "cache"});
  const std::string& w = FCache_window_.path();

  const tk::Frame top_frame(w);
  top_frame.pack({.side = "top", .fill = "x", .expand = true, .anchor = "n"});
  tk::Label(top_frame.path(), {.text = "請先選擇要緩存的書籍路徑\n(檔案夾內可包含多個書籍)", .font = semibold(10)})
      .pack({.side = "left", .fill = "both", .expand = true, .padx = 10, .pady = 10});

  tk::Checkbutton(w, {.text = "向標準輸出流輸出遞歸資訊", .variable = print_file_path_info_to_stdout_var_.name()})
      .pack({});
  tk::Checkbutton(w, {.text = "計算指定搜索路徑檔案數量\n(如果檔案很多不推薦使用)",
                      .variable = calculate_number_of_files_var_.name(),
                      .state = "active"})
      .pack({.padx = 10, .pady = 5});

  const tk::Frame info_frame(top_frame.path());
  info_frame.pack({.side = "right", .fill = "both", .expand = true, .padx = 10, .pady = 10});
  progress_bar_ = tk::Progressbar(info_frame.path(), {.variable = progress_var_.name()});
  progress_bar_.pack({.side = "bottom", .fill = "both", .expand = true, .padx = 10, .pady = 10});
  cache_info_ = tk::Label(info_frame.path(), {.text = "緩存訊息", .font = semibold(11)});
  cache_info_.pack({.side = "top", .fill = "both", .expand = true, .padx = 10, .pady = 5});

  const tk::Frame btn_frame(w, {.height = 50});
  // Equal weights let the four columns share spare width evenly, one for each entry of `buttons`
  // below.
  for (int column = 0; column < 4; ++column) btn_frame.grid_column(column, {.weight = 4});
  btn_frame.pack({.side = "bottom", .fill = "x", .expand = true, .padx = 10, .pady = 10});

  // Created after the status label, whose path it needs, and before the runner, which shares it.
  marquee_ = job_window::TitleMarquee::create(w, cache_info_.path(), "尚未開始緩存   ",
                                              job_window::TitleMarquee::Cycle::caching);
  runner_ = std::make_unique<job_window::JobRunner>(job_window::JobWidgets{.window = w,
                                                                           .status_label = cache_info_.path(),
                                                                           .progress_bar = progress_bar_.path(),
                                                                           .progress_var = progress_var_.name()},
                                                    marquee_);

  struct ButtonSpec {
    const char* text;
    const char* bg;
    const char* fg;
    void (CacheWindow::*handler)();
  };
  const ButtonSpec buttons[] = {
      {"更改緩存來源", "#85e2ff", "black", &CacheWindow::change_src_dir},
      {"更改緩存目的地", "#14db2e", "black", &CacheWindow::change_dest_dir},
      {"開始緩存", "#ffd500", "black", &CacheWindow::do_cache},
      {"中止緩存", "#db3214", "white", &CacheWindow::stop_fcopy},
  };
  int column = 0;
  for (const ButtonSpec& b : buttons) {
    // Copied out of the table because the lambda outlives both `b` and `buttons`, which end with
    // build().
    const auto handler = b.handler;
    job_window::action_button(btn_frame.path(), b.text, b.bg, b.fg, [self, handler] { ((*self).*handler)(); })
        .grid({.row = 0, .column = column++, .padx = 10, .pady = 10});
  }
  marquee_->start();
}

// Path and pin change together: FCopy compares the folder it opens with the pin, so a new path
// beside an old pin would be refused. A cancelled dialog gives an empty path and leaves the
// earlier choice as it was.
void CacheWindow::choose(std::string& dir, FolderPin& pin) {
  const std::string path = tk::choose_directory(FCache_window_.path());
  if (!path.empty()) {
    dir = path;
    pin = pin_folder(path);
  }
  focus_back();
}

void CacheWindow::do_cache() {
  const tk::Toplevel& win = FCache_window_;
  // debug_mode may be unset, so it is tested before it is called.
  if (context_.debug_mode && context_.debug_mode() && print_file_path_info_to_stdout_var_.truth()) {
    win.message_box({.kind = tk::BoxKind::warning,
                     .title = "警告",
                     .text = "在開啟Debug視窗時緩存(且打開向標準輸出流輸出遞歸資訊功能)會導致視窗更新堵塞甚至停止運行(直到緩存結束)。"},
                    false);
    if (!win.ask_yes_no("資訊", "您確定要繼續嗎?")) return;
  }
  if (src_dir_.empty() || dest_dir_.empty()) {
    win.show_warning("警告", "尚未選取路徑!");
    focus_back();
    return;
  }
  // Answering no leaves the running job untouched; answering yes stops it before the new one is
  // set up.
  if (runner_->running()) {
    if (!win.ask_yes_no("資訊", "已有一個緩存器正在運行，需要停止目前的搜索器並開啟新工作嗎?")) return;
    runner_->stop();
  }
  // Checked after the boxes: should the window have gone while one was open, no job is started for
  // it.
  if (!FCache_window_.exists()) return;
  CopyRequest request;
  request.src_dir = src_dir_;
  request.dest_dir = dest_dir_;
  // Assigning a pin fills the request's optional, so FCopy checks it even when pin_folder found no
  // folder. For the destination, an absent pin then means that the path must still be missing when
  // the copy starts.
  request.src_pin = src_pin_;
  request.dest_pin = dest_pin_;
  request.print_file_path_info = print_file_path_info_to_stdout_var_.truth();
  request.calculate_number_of_files = calculate_number_of_files_var_.truth();
  const jobs::TreeJob::Settings settings = context_.job_settings;
  // The factory moves the request out and captures locals by reference, so it may run only once,
  // and before do_cache returns.
  auto job = runner_->start([&](std::shared_ptr<jobs::JobView> view) {
    return std::make_shared<FCopy>(std::move(request), std::move(view), settings);
  });
  if (context_.keep_job) context_.keep_job(job);
  focus_back();
}

void CacheWindow::stop_fcopy() {
  // The text says stopping, not stopped, because workers end only at their next file.
  if (cache_info_.exists()) cache_info_.configure({.text = "正在停止..."});
  runner_->stop();
}

// The marquee and the runner stop while their widgets still exist. destroy() comes last because
// the handlers holding this object go with the window, so no member is used after it.
void CacheWindow::exit_window() {
  marquee_->stop();
  runner_->stop();
  FCache_window_.destroy();
}

}  // namespace

void make_cache_folder_and_close(const std::string& source_folder, const std::string& cache_folder,
                                 const std::string& window_path) {
  namespace fs = std::filesystem;
  fs::path source(source_folder);
  // A trailing slash leaves the last component empty: "/books/novels/" becomes "/books/novels",
  // whose filename is "novels". Without this step the target would be the cache folder itself.
  if (!source.has_filename()) source = source.parent_path();
  fs::create_directories(fs::path(cache_folder) / source.filename());
  tk::Label(window_path, {.text = "等待中....", .font = tk::Font{"Arial", 10}}).pack({.anchor = "center"});
  tk::call({"destroy", window_path});
}

std::string build_cache_window(const CacheWindowContext& context) {
  // This local pointer ends with the function; from then on the window's handlers keep the state
  // alive.
  auto state = std::make_shared<CacheWindow>(context);
  state->build(state);
  return state->window().path();
}

}  // namespace folio::caching
