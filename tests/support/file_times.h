// File times for tests of what tells a file's changes (text/file_stamp.h).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace folio::testing {

// Waits until the kernel's coarse clock, which file times come from, has
// passed the last change of `path` (a tick of a few milliseconds at most):
// from then on a stamp of the file vouches for it, and every change of it
// gives it another stamp, whatever the kernel's tick.
inline void wait_until_file_times_pass(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (ns(now) > ns(info.st_ctim)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Sets the modification time of `path` to `modified` (the change time moves
// on all the same).
inline void set_modification_time(const std::filesystem::path& path, const timespec& modified) {
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time of " + path.string());
}

}  // namespace folio::testing
