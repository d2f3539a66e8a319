/*
 * Stamps files through stat and later stats them again to tell whether work based on them still
 * holds.
 */
#include "text/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace folio::text {

namespace {

std::int64_t ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim)};
}

void FilesRead::note(const std::filesystem::path& path) {
  // The clock is read before the file is looked at.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // A clock read after this could already have passed a tick in which the file changed again
  // unseen.
  std::optional<FileStamp> stamp = stamp_of(path);
  if (stamp && stamp->changed_ns >= ns(now)) stamp.reset();
  files_.emplace_back(path, stamp);
}

bool FilesRead::unchanged() const {
  return std::all_of(files_.begin(), files_.end(), [](const auto& file) {
    // Two empty optionals compare equal: without the first test, a file missing both times would
    // pass as unchanged.
    return file.second && file.second == stamp_of(file.first);
  });
}

}  // namespace folio::text
