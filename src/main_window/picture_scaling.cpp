/*
 * Opens and scales pictures, either on the calling thread or on worker threads. Wallpaper work
 * runs on a thread per call and its result is queued to the owner widget; openings share a gate
 * and a mutex, while counters record their progress. Other pictures may be read ahead into a list
 * under its own mutex, where a later PictureLoad with an equal request finds them. A PictureLoad
 * that finds none starts its own read, and opens the file itself when that yields nothing.
 */
#include "main_window/picture_scaling.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "runtime/process.h"
#include "tk/host.h"

namespace folio::main_window {

tk::Photo resize_picture(const std::filesystem::path& img_path, int width, int height, image::Filter method) {
  return tk::Photo(image::open_resized(img_path, width, height, method));
}

tk::Photo resize_picture(const image::Picture& opened, int width, int height, image::Filter method) {
  return tk::Photo(image::resize(opened, width, height, method));
}

std::shared_ptr<tk::ScalableImage> resize_picture_ctk(const std::filesystem::path& img_path, int width, int height,
                                                      image::Filter) {
  return std::make_shared<tk::ScalableImage>(image::open_resized(img_path, width, height), width, height);
}

namespace {

image::Picture open(const PictureRequest& request) {
  // Only 0 x 0 means the file's own size; a request such as 0 x 32 still goes to open_resized.
  if (request.width == 0 && request.height == 0) return image::open_picture(request.path);
  return image::open_resized(request.path, request.width, request.height);
}

}  // namespace

namespace {

std::atomic<int> opening_wallpapers{0};
// Only ever rises, whereas opening_wallpapers falls again as results are queued.
std::atomic<int> started_wallpapers{0};

struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool held = false;
};
Gate& gate() {
  static Gate g;
  return g;
}

void pass_gate() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  // The predicate is tested before waiting and after each wake-up, so an open gate is passed at
  // once. The lock ends on return, so passing the gate does not keep openings apart; one_opening
  // does that.
  g.opened.wait(lock, [&] { return !g.held; });
}

// Wallpapers are opened one at a time (the start's and the settings' may
// overlap): a decoder may hold up to image::kDecodeBytes, and two at once
// would take the program past the memory it may use.
std::mutex one_opening;
std::atomic<int> decoding_now{0};
std::atomic<int> most_decoding{0};

image::ShownPicture open_alone(const std::filesystem::path& path, int width, int height) {
  std::lock_guard lock(one_opening);
  const int now = ++decoding_now;
  // Raises the recorded maximum to `now`. A failed exchange reloads `most`, so the loop ends once
  // the stored value is at least `now`. As the count changes only under one_opening, `now` is 1
  // here and the maximum goes from 0 to 1 and stays there.
  for (int most = most_decoding.load(); now > most && !most_decoding.compare_exchange_weak(most, now);) {
  }
  // Declared after the lock and so destroyed before it: the count falls while the mutex is still
  // held, also when open_to_show throws. Otherwise the next opening could count 2.
  struct Done {
    ~Done() { --decoding_now; }
  } done;
  return image::open_to_show(path, width, height);
}

}  // namespace

namespace wallpaper_seam {

void hold() {
  std::lock_guard lock(gate().mutex);
  gate().held = true;
}

void release() {
  {
    std::lock_guard lock(gate().mutex);
    gate().held = false;
  }
  // Notified after the lock's scope has ended, so a woken thread need not wait for this one to let
  // go of the mutex.
  gate().opened.notify_all();
}

int most_opened_at_once() { return most_decoding; }

}  // namespace wallpaper_seam

namespace {

using WallpaperDone = std::function<void(OpenedWallpaper opened, std::exception_ptr error)>;

// Runs `make` on a thread of its own (or here, when no thread can be had)
// and hands what it made, or its failure, to `done` on the UI thread.
void off_ui_thread(std::shared_ptr<OpenedWallpaper> opened, std::function<void(OpenedWallpaper&)> make,
                   std::string owner, WallpaperDone done) {
  // Counted on the calling thread before the worker exists, so a caller that looks right after
  // this call cannot read 0 while the work has yet to begin.
  ++opening_wallpapers;
  ++started_wallpapers;
  auto body = [opened = std::move(opened), make = std::move(make), owner = std::move(owner),
               done = std::move(done)] {
    std::exception_ptr error;
    try {
      make(*opened);
    } catch (...) {
      error = std::current_exception();
    }
    // The result is queued before the count falls, so a count of 0 means that the results are
    // already in the queue. The step moves the wallpaper out of the shared object and is therefore
    // good for one run.
    tk::post_to(owner, [done, opened, error] { done(std::move(*opened), error); });
    --opening_wallpapers;
  };
  try {
    // `body` is passed by name and not moved, so it is still whole for the catch below.
    runtime::start_thread("wallpaper", body);
  } catch (const std::system_error&) {
    body();  // no thread to be had: made here, handed over all the same
  }
}

}  // namespace

void open_wallpaper_off_ui_thread(std::filesystem::path path, int width, int height, std::string owner,
                                  WallpaperDone done) {
  auto opened = std::make_shared<OpenedWallpaper>();
  opened->path = std::move(path);
  off_ui_thread(
      opened,
      [width, height](OpenedWallpaper& wallpaper) {
        // Stamped before the gate and the read: if the file is replaced after this, the older
        // stamp is kept and is_file is false for the new file, so the change is noticed.
        wallpaper.stamp = text::stamp_of(wallpaper.path);
        pass_gate();
        image::ShownPicture shown = open_alone(wallpaper.path, width, height);
        wallpaper.picture = std::move(shown.picture);
        wallpaper.whole = std::move(shown.whole);
      },
      std::move(owner), std::move(done));
}

void resize_wallpaper_off_ui_thread(OpenedWallpaper kept, int width, int height, std::string owner,
                                    WallpaperDone done) {
  off_ui_thread(
      std::make_shared<OpenedWallpaper>(std::move(kept)),
      [width, height](OpenedWallpaper& wallpaper) { wallpaper.picture = image::resize(wallpaper.whole, width, height); },
      std::move(owner), std::move(done));
}

int wallpapers_opening() { return opening_wallpapers; }

int wallpapers_started() { return started_wallpapers; }

namespace {

text::ReadAhead<image::Picture>::Read read_of(PictureRequest request) {
  return [request = std::move(request)](text::FilesRead& files) {
    // Noted before the file is opened, which lets the read-ahead tell later whether the file has
    // changed since.
    files.note(request.path);
    return open(request);
  };
}

std::mutex read_ahead_mutex;
// Each entry serves one PictureLoad: the same request read ahead twice gives two entries, taken
// one after the other.
std::vector<std::pair<PictureRequest, text::ReadAhead<image::Picture>>> read_ahead_waiting;

text::ReadAhead<image::Picture> take_read_ahead(const PictureRequest& request) {
  std::lock_guard lock(read_ahead_mutex);
  for (auto it = read_ahead_waiting.begin(); it != read_ahead_waiting.end(); ++it) {
    if (it->first == request) {
      auto ahead = std::move(it->second);
      read_ahead_waiting.erase(it);
      return ahead;
    }
  }
  // An empty ReadAhead is not started, which is how the constructor of PictureLoad sees that
  // nothing matched.
  return {};
}

}  // namespace

void read_pictures_ahead(std::vector<PictureRequest> requests) {
  std::vector<text::ReadAhead<image::Picture>::Read> reads;
  // read_of takes a copy of each request, so the originals can still be moved into the waiting
  // list below.
  for (const PictureRequest& request : requests) reads.push_back(read_of(request));
  auto aheads = text::ReadAhead<image::Picture>::in_turn("picture read-ahead", std::move(reads));
  std::lock_guard lock(read_ahead_mutex);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Reads and requests share their index. A read that did not start is left out, so a later
    // PictureLoad starts its own instead of finding a dead entry.
    if (aheads[i].started()) read_ahead_waiting.emplace_back(std::move(requests[i]), std::move(aheads[i]));
  }
}

PictureLoad::PictureLoad(std::filesystem::path img_path, int width, int height)
    : PictureLoad(PictureRequest{std::move(img_path), width, height}) {}

PictureLoad::PictureLoad(PictureRequest request) : request_(std::move(request)) {
  ahead_ = take_read_ahead(request_);
  if (!ahead_.started()) ahead_ = text::ReadAhead<image::Picture>("picture", read_of(request_));
}

image::Picture PictureLoad::take_picture() {
  // A file that changed since it was read (assets extracted again) is read
  // as it is now.
  if (std::optional<image::Picture> read = ahead_.take()) return std::move(*read);
  return open(request_);
}

std::shared_ptr<tk::ScalableImage> PictureLoad::take() {
  return std::make_shared<tk::ScalableImage>(take_picture(), request_.width, request_.height);
}

}  // namespace folio::main_window
