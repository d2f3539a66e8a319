// The function-button canvas without the application object: the canvas that
// carries the function buttons, draws the wallpaper or the background colour
// behind them, gives the buttons and the tool bar their theme colours and
// re-lays the buttons out whenever its size changes. Folioware::FunctionManager
// (app/function_manager.h) is this canvas wired to the application object.
// UI thread only.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/picture.h"
#include "main_window/picture_scaling.h"
#include "text/file_stamp.h"
#include "tk/host.h"
#include "tk/photo.h"
#include "tk/themed.h"
#include "tk/window.h"
#include "txe.h"

namespace folio::main_window {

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
  // at its path (no picture of an earlier wallpaper is kept then); a file that
  // cannot be read as a picture raises image::ImageError (or what else
  // opening it raised).
  //
  // The UI thread only puts a picture made at the canvas's size in the
  // photo. The file is opened off the UI thread, once (and again when
  // another file stands at the path, or a picture too large to be kept
  // whole is shown at another size), and a picture kept whole is resized to
  // each new size off the UI thread as well. Until the picture of the size
  // is made, this gives false (the background colour shows) or leaves the
  // file's picture of the last size shown as it is, and a forced repaint
  // follows once it is made. A file that failed raises its failure again,
  // without being opened again, until it changes.
  bool apply_custom_wallpaper();

  // A wallpaper opened before (the settings window opens the one the user
  // chose before it stores the path): drawings of that file take it where
  // it fits their size.
  void take_wallpaper(OpenedWallpaper opened);

  // True while a wallpaper is being opened or resized for the canvas.
  bool wallpaper_opening() const { return opening_; }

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

 private:
  friend struct ButtonCanvasSeam;
  void size_changed();
  // Draws `picture` as the wallpaper, at its own size.
  void draw_wallpaper(const image::Picture& picture);
  // Makes the wallpaper's picture for the canvas's size off the UI thread:
  // resized from the whole picture kept for the same file, or else opened
  // from the file; unless one is being made already (whose end repaints,
  // and so asks again).
  void make_wallpaper(const std::filesystem::path& path, bool same_file);
  void wallpaper_opened(OpenedWallpaper opened, std::exception_ptr error);

  // The canvas's commands reach this object: the canvas goes with it.
  tk::WidgetGuard guard_{path()};
  std::function<void(const std::string&)> paint_tool_bar_;
  std::optional<OpenedWallpaper> opened_;
  // The last file that could not be opened, and why.
  struct Failure {
    std::filesystem::path path;
    std::optional<text::FileStamp> stamp;
    std::exception_ptr error;
  };
  std::optional<Failure> failed_;
  bool opening_ = false;
  std::string wallpaper_item_;
  // Repaints once the toolkit is idle; cancelled when the canvas goes.
  tk::IdleCall repaint_when_idle_{"function-button canvas repaint", [this] {
                                    if (exists()) resize_function_manager();
                                  }};
  int repaint_count_ = 0;  // repaints that were not skipped (read by the seam)
  int drawn_width_ = 0;    // the size of the picture drawn last (read by the seam)
  int drawn_height_ = 0;
};

}  // namespace folio::main_window
