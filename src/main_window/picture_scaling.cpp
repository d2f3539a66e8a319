#include "main_window/picture_scaling.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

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
  if (request.width == 0 && request.height == 0) return image::open_picture(request.path);
  return image::open_resized(request.path, request.width, request.height);
}

}  // namespace

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim)};
}

namespace {

std::atomic<int> opening_wallpapers{0};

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
  g.opened.wait(lock, [&] { return !g.held; });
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
  gate().opened.notify_all();
}

}  // namespace wallpaper_seam

void open_wallpaper_off_ui_thread(std::filesystem::path path, int width, int height, std::string owner,
                                  std::function<void(OpenedWallpaper opened, std::exception_ptr error)> done) {
  ++opening_wallpapers;
  auto body = [path = std::move(path), width, height, owner = std::move(owner), done = std::move(done)] {
    auto opened = std::make_shared<OpenedWallpaper>();
    opened->path = path;
    opened->stamp = stamp_of(path);
    std::exception_ptr error;
    pass_gate();
    try {
      opened->shown = image::open_to_show(path, width, height);
    } catch (...) {
      error = std::current_exception();
    }
    tk::post_to(owner, [done, opened, error] { done(std::move(*opened), error); });
    --opening_wallpapers;
  };
  try {
    runtime::start_thread("wallpaper", body);
  } catch (const std::system_error&) {
    body();  // no thread to be had: opened here, handed over all the same
  }
}

int wallpapers_opening() { return opening_wallpapers; }

struct PictureLoad::ReadAhead {
  std::optional<FileStamp> stamp;  // taken before the file was read
  image::Picture picture;
  std::exception_ptr error;
};

namespace {

struct Waiting {
  PictureRequest request;
  std::shared_future<std::shared_ptr<const PictureLoad::ReadAhead>> result;
};

std::mutex read_ahead_mutex;
std::vector<Waiting> read_ahead_waiting;

std::shared_future<std::shared_ptr<const PictureLoad::ReadAhead>> take_read_ahead(const PictureRequest& request) {
  std::lock_guard lock(read_ahead_mutex);
  for (auto it = read_ahead_waiting.begin(); it != read_ahead_waiting.end(); ++it) {
    if (it->request == request) {
      auto result = std::move(it->result);
      read_ahead_waiting.erase(it);
      return result;
    }
  }
  return {};
}

}  // namespace

void read_pictures_ahead(std::vector<PictureRequest> requests) {
  using Result = std::shared_ptr<const PictureLoad::ReadAhead>;
  std::vector<std::promise<Result>> promises(requests.size());
  std::vector<Waiting> waiting;
  for (std::size_t i = 0; i < requests.size(); ++i) waiting.push_back({requests[i], promises[i].get_future().share()});
  try {
    std::thread([requests = std::move(requests), promises = std::move(promises)]() mutable {
      for (std::size_t i = 0; i < requests.size(); ++i) {
        auto read = std::make_shared<PictureLoad::ReadAhead>();
        read->stamp = stamp_of(requests[i].path);
        try {
          read->picture = open(requests[i]);
        } catch (...) {
          read->error = std::current_exception();
        }
        promises[i].set_value(std::move(read));
      }
    }).detach();
  } catch (const std::system_error&) {
    return;
  }
  std::lock_guard lock(read_ahead_mutex);
  for (Waiting& each : waiting) read_ahead_waiting.push_back(std::move(each));
}

PictureLoad::PictureLoad(std::filesystem::path img_path, int width, int height)
    : PictureLoad(PictureRequest{std::move(img_path), width, height}) {}

PictureLoad::PictureLoad(PictureRequest request) : request_(std::move(request)) {
  ahead_ = take_read_ahead(request_);
  if (ahead_.valid()) return;
  auto work = [request = request_] { return open(request); };
  try {
    picture_ = std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    picture_ = std::async(std::launch::deferred, std::move(work));
  }
}

image::Picture PictureLoad::take_picture() {
  if (!ahead_.valid()) return picture_.get();
  const std::shared_ptr<const ReadAhead> read = ahead_.get();
  ahead_ = {};
  // A file that changed since (assets extracted again) is read as it is now.
  if (!read->stamp || read->stamp != stamp_of(request_.path)) return open(request_);
  if (read->error) std::rethrow_exception(read->error);
  return read->picture;
}

std::shared_ptr<tk::ScalableImage> PictureLoad::take() {
  return std::make_shared<tk::ScalableImage>(take_picture(), request_.width, request_.height);
}

}  // namespace folio::main_window
