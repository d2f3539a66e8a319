// The function-button canvas without the application object: the canvas that
// carries the function buttons, draws the wallpaper or the background colour
// behind them, gives the buttons and the tool bar their theme colours and
// re-lays the buttons out whenever its size changes. Folioware::FunctionManager
// is this canvas wired to the application object. UI thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/picture.h"
#include "tk/photo.h"
#include "tk/themed.h"
#include "tk/window.h"
#include "txe.h"

namespace folio::main_window {

// The wallpaper's opened picture, kept between repaints: a file is opened
// once and again only when it changed (another file at the path, another
// size or modification time), so a change of canvas size pays the resize
// alone.
class OpenedWallpaper {
 public:
  // The picture at `path`. Throws image::ImageError as image::open_picture.
  const image::Picture& get(const std::filesystem::path& path);

 private:
  struct Stamp {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> stamp_;
  image::Picture picture_;
};

class ButtonCanvas : public tk::ThemedCanvas {
 public:
  // Makes the canvas under `master` with the background colour of `themes`
  // (read on every repaint, so later changes show at the next one), no border
  // and no focus ring. `paint_tool_bar` is given the tool-bar colour on every
  // repaint.
  ButtonCanvas(std::string_view master, Themes& themes, std::function<void(const std::string&)> paint_tool_bar);
  ~ButtonCanvas();
  ButtonCanvas(const ButtonCanvas&) = delete;
  ButtonCanvas& operator=(const ButtonCanvas&) = delete;

  // Draws the configured wallpaper over the canvas at the size of the last
  // repaint, stretched to it. False when no wallpaper is set or nothing exists
  // at its path; a file that cannot be read as a picture raises
  // image::ImageError.
  bool apply_custom_wallpaper();

  // The repaint. Skipped when the size is that of the last repaint, unless
  // `ignore_size_check`. Afterwards: the wallpaper is drawn, or the canvas holds
  // no items and shows the background colour when that is customised; every
  // child has the button colour as fill and corner colour; the tool bar has
  // the tool-bar colour; one re-layout pass has run. A wallpaper that cannot
  // be read is logged and treated as no wallpaper.
  void resize_function_manager(bool ignore_size_check = false);

  // One re-layout pass over the children for the stored width.
  void relayout_all_item();

  // The number of grid rows the children occupy.
  int get_current_grid_row_count() const;

  Themes& themes;
  // The canvas size at the last repaint (what Tk reports before the canvas
  // is shown, 1 x 1, until then). They hide Widget::width() and height(),
  // which give the size on screen now.
  int width = 1;
  int height = 1;
  // The wallpaper drawn last; empty without one.
  std::optional<tk::Photo> image;

  // Repaints that were not skipped, since construction.
  int repaint_count() const { return repaint_count_; }

 private:
  static void repaint_when_idle(ClientData data);
  void size_changed();

  // The canvas's commands reach this object: the canvas goes with it.
  tk::WidgetGuard guard_{path()};
  std::function<void(const std::string&)> paint_tool_bar_;
  OpenedWallpaper opened_;
  std::string wallpaper_item_;
  bool repaint_pending_ = false;
  int repaint_count_ = 0;
};

}  // namespace folio::main_window
