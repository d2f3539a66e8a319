// Picture scaling: a picture file made into something a widget shows at a
// given size. The application object's resize_picture and resize_picture_ctk
// are these two operations.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/picture.h"
#include "text/file_stamp.h"
#include "text/read_ahead.h"
#include "tk/photo.h"
#include "tk/scalable_image.h"

namespace folio::main_window {

// Opens `img_path`, converts it to RGBA and resizes it to exactly width x
// height with `method` (the aspect ratio is not kept), as a new Tk photo
// that the caller owns and keeps while it is shown. A missing or unreadable
// file raises image::ImageError; a toolkit failure raises tk::TclError.
// UI thread only.
tk::Photo resize_picture(const std::filesystem::path& img_path, int width, int height,
                         image::Filter method = image::Filter::lanczos);

// The same from a picture opened before (what a repaint pays when the opened
// wallpaper is kept).
tk::Photo resize_picture(const image::Picture& opened, int width, int height,
                         image::Filter method = image::Filter::lanczos);

// Opens `img_path` and gives a scalable image that the themed widgets show
// at width x height, resized with the Lanczos filter at once: only the
// picture at that size is kept, not the file's full size. `method` is
// accepted and not used (Lanczos is the only filter). Raises as
// resize_picture does.
std::shared_ptr<tk::ScalableImage> resize_picture_ctk(const std::filesystem::path& img_path, int width, int height,
                                                      image::Filter method = image::Filter::lanczos);

// A picture file to open: resized to width x height with the Lanczos filter,
// or at its own size when both are 0.
struct PictureRequest {
  std::filesystem::path path;
  int width = 0;
  int height = 0;
  bool operator==(const PictureRequest&) const = default;
};

// Starts opening `requests`, in their order, on one thread of its own
// (text::ReadAhead), so that the pictures are ready when a PictureLoad of this
// process asks for the same request later. Does nothing when no thread can
// be had. Any thread.
void read_pictures_ahead(std::vector<PictureRequest> requests);

// resize_picture_ctk's reading and resizing, taken from read_pictures_ahead
// when it read the same request, otherwise started on a thread of its own so
// that it overlaps the caller's other work. What was read is taken while the
// file is unchanged, and the file is opened again on the calling thread, in
// take(), otherwise (or when no thread could be had). take() gives the
// scalable image (a request of a size only), take_picture() the picture, or
// either raises what opening the file raises.
class PictureLoad {
 public:
  explicit PictureLoad(PictureRequest request);
  PictureLoad(std::filesystem::path img_path, int width, int height);
  std::shared_ptr<tk::ScalableImage> take();
  image::Picture take_picture();

 private:
  PictureRequest request_;
  text::ReadAhead<image::Picture> ahead_;
};

// A wallpaper file opened to be shown (image::open_to_show): its picture at
// the size it was made for, which the UI thread only puts in a photo, and
// the whole picture when it is small enough to be kept, from which pictures
// of other sizes are made without reading the file again.
struct OpenedWallpaper {
  std::filesystem::path path;
  std::optional<text::FileStamp> stamp;  // taken before the file was read
  image::Picture picture;                // at the size it was opened or resized for
  image::Picture whole;                  // empty when the picture is too large to keep

  // True when it is the picture of the file at `at`, as `now` stamps it.
  bool is_file(const std::filesystem::path& at, const std::optional<text::FileStamp>& now) const {
    return now && path == at && stamp == now;
  }
  // True when its picture is of width x height pixels, to be shown as it is.
  bool fits(int width, int height) const { return picture.width() == width && picture.height() == height; }
};

// Opens the wallpaper `path` for width x height (image::open_to_show) on a
// thread of its own, so a large picture keeps no window waiting, and then
// runs `done` on the UI thread with what was opened, or with the failure
// (`opened` then holds the path and the stamp only), if the widget `owner`
// still exists by then. Any thread.
void open_wallpaper_off_ui_thread(std::filesystem::path path, int width, int height, std::string owner,
                                  std::function<void(OpenedWallpaper opened, std::exception_ptr error)> done);

// The same for a wallpaper opened before whose whole picture was kept: its
// picture is made at width x height from the whole one, on a thread of its
// own, without reading the file. Any thread.
void resize_wallpaper_off_ui_thread(OpenedWallpaper kept, int width, int height, std::string owner,
                                    std::function<void(OpenedWallpaper opened, std::exception_ptr error)> done);

// The wallpapers being opened or resized off the UI thread whose results
// are not yet queued for the UI thread: what tests wait for before they
// look.
int wallpapers_opening();
// The wallpaper openings and resizes started so far in this process.
int wallpapers_started();

// The test seam: wallpaper openings held back, so that a test can look at
// the windows while a picture is being opened.
namespace wallpaper_seam {

// Every wallpaper opening from now on waits before it reads its file until
// release() (openings already under way are not stopped). A resize from a
// kept whole picture reads no file and does not wait.
void hold();
void release();
// The most wallpaper files read at the same time so far in this process.
int most_opened_at_once();

}  // namespace wallpaper_seam

}  // namespace folio::main_window
