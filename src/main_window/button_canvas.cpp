#include "main_window/button_canvas.h"

#include <system_error>

#include "main_window/relayout_tk.h"
#include "main_window/repaint_colours.h"
#include "runtime/log.h"
#include "tk/themed.h"

namespace folio::main_window {

ButtonCanvas::ButtonCanvas(std::string_view master, Themes& themes_,
                           std::function<void(const std::string&)> paint_tool_bar)
    : tk::ThemedCanvas(master, {.bg = themes_.main_label_background_color, .bd = 0, .highlightthickness = 0}),
      themes(themes_),
      paint_tool_bar_(std::move(paint_tool_bar)) {
  width = Widget::width();
  height = Widget::height();
  bind("<Configure>", [this] { size_changed(); });
}

ButtonCanvas::~ButtonCanvas() = default;

// A burst of size changes (dragging the window edge) is painted once, at the
// size the canvas has when the toolkit has caught up with the events.
void ButtonCanvas::size_changed() { repaint_when_idle_.request(); }

bool ButtonCanvas::apply_custom_wallpaper() {
  // Without a wallpaper to draw, no picture of an earlier one is kept.
  const auto none = [this] {
    opened_.reset();
    return false;
  };
  if (!themes.fmr_wallpaper_path || themes.fmr_wallpaper_path->empty()) return none();
  const std::filesystem::path path(*themes.fmr_wallpaper_path);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return none();
  const std::optional<text::FileStamp> stamp = text::stamp_of(path);
  if (!stamp) return none();  // gone since

  if (failed_ && failed_->path == path && failed_->stamp == stamp) std::rethrow_exception(failed_->error);
  const bool same_file = opened_ && opened_->is_file(path, stamp);
  if (same_file && opened_->fits(width, height)) {
    draw_wallpaper(opened_->picture);
    return true;
  }
  make_wallpaper(path, same_file);
  if (!same_file) return false;
  // The picture of the last size, as it is, until the one of this size is made.
  draw_wallpaper(opened_->picture);
  return true;
}

void ButtonCanvas::draw_wallpaper(const image::Picture& picture) {
  // One wallpaper item at a time. While it still shows our photo, the photo
  // takes the new picture in place: Tk then only converts the new pixels, where
  // a new photo and item would cost it a fresh display instance as well. The
  // picture comes made at its size: nothing is resized here.
  const bool shown = image && !wallpaper_item_.empty() && !tk::call({path_, "type", wallpaper_item_}).str().empty();
  if (!shown) {
    if (!wallpaper_item_.empty()) tk::call({path_, "delete", wallpaper_item_});
    image.emplace(image::Picture());
    wallpaper_item_ = create_image(0, 0, *image, "nw");
  }
  image->put(picture);
  drawn_width_ = picture.width();
  drawn_height_ = picture.height();
  if (shown) tk::call({path_, "raise", wallpaper_item_});
}

void ButtonCanvas::make_wallpaper(const std::filesystem::path& path, bool same_file) {
  if (opening_) return;
  opening_ = true;
  auto done = [this](OpenedWallpaper opened, std::exception_ptr error) { wallpaper_opened(std::move(opened), error); };
  if (same_file && !opened_->whole.empty()) {
    resize_wallpaper_off_ui_thread(*opened_, width, height, path_, std::move(done));
  } else {
    open_wallpaper_off_ui_thread(path, width, height, path_, std::move(done));
  }
}

void ButtonCanvas::take_wallpaper(OpenedWallpaper opened) {
  if (failed_ && failed_->path == opened.path) failed_.reset();
  opened_ = std::move(opened);
}

// The step runs only while the canvas exists, so `this` is alive.
void ButtonCanvas::wallpaper_opened(OpenedWallpaper opened, std::exception_ptr error) {
  opening_ = false;
  // A file that is no longer the wallpaper (another was chosen meanwhile) is
  // dropped: it would take the place of the one opened for the new wallpaper.
  const bool wanted = themes.fmr_wallpaper_path && std::filesystem::path(*themes.fmr_wallpaper_path) == opened.path;
  if (wanted && error) {
    failed_ = Failure{opened.path, opened.stamp, error};
  } else if (wanted) {
    take_wallpaper(std::move(opened));
  }
  // The repaint draws it, or logs the failure and shows the background
  // colour; when the file or the size changed meanwhile, it opens it again.
  resize_function_manager(true);
}

void ButtonCanvas::resize_function_manager(bool ignore_size_check) {
  const int now_width = Widget::width();
  const int now_height = Widget::height();
  if (now_width == width && now_height == height && !ignore_size_check) return;
  width = now_width;
  height = now_height;
  ++repaint_count_;

  bool drawn = false;
  try {
    drawn = apply_custom_wallpaper();
  } catch (const std::exception& e) {
    log_line(std::string("[err]無法載入桌布，改用背景顏色: ") + e.what());
  }
  // A colour that Tk cannot read (the parse logged it by the same rule)
  // gives way to its default.
  const ThemeValues shown = usable_colours(themes, tk::is_colour);
  const RepaintColours colours = repaint_colours(shown, themes.original_value);
  if (!drawn) {
    delete_all();
    wallpaper_item_.clear();
    image.reset();
    if (bg() != colours.canvas_background) configure({.bg = colours.canvas_background});
  }
  // Configuring a button lays out its content again: only one whose colour
  // changed is.
  for (const std::string& child : children()) {
    auto button = tk::ThemedButton::at(child);
    if (button && (button->bg_color() != colours.buttons || button->fg_color() != colours.buttons)) {
      button->configure({.bg_color = colours.buttons, .fg_color = colours.buttons});
    }
  }
  if (paint_tool_bar_) paint_tool_bar_(shown.tool_bar_color);
  relayout_all_item();
}

void ButtonCanvas::relayout_all_item() { relayout_grid_children(children(), width); }

int ButtonCanvas::get_current_grid_row_count() const { return grid_rows_of(children()); }

}  // namespace folio::main_window
