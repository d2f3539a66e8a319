// Copying one regular file: in the kernel where it can (a reflink, then
// copy_file_range), else by reading and writing. The copy is written under a
// temporary name beside the destination and renamed over it, so a failed
// copy never destroys the previous one and a link at the destination is
// replaced, not written through. The mode is kept without the set-user and
// set-group bits. Anything but a regular file is refused without being
// opened.
#pragma once

#include <atomic>
#include <string>

namespace folio::caching {

// What the file system offered so far; shared by the threads of one job so
// that a way that failed is not tried for every file.
struct CopyWays {
  std::atomic<bool> clone{true};
  std::atomic<bool> copy_range{true};
};

// Copies `src` to `dest` (into `dest` under the source's own name when
// `dest` is a folder). Returns an empty text on success, else the error's
// text.
std::string copy_regular_file(const std::string& src, const std::string& dest, CopyWays& ways);

}  // namespace folio::caching
