// Copying one regular file: in the kernel where it can (a reflink, then
// copy_file_range), else by reading and writing. The copy is written into a
// file that has no name yet (O_TMPFILE) and linked into place once it is
// whole; where the file system has no such files, into a hidden temporary
// ".NAME.fwcopy-PID-N" beside the destination, renamed into place. So a
// file appears at its final name only whole, a failed or killed copy never
// destroys the previous one, and a link at the destination is replaced, not
// written through. The mode is kept without the set-user and set-group bits.
// Anything but a regular file is refused without being opened.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace folio::caching {

// What the file system offered so far; shared by the threads of one job so
// that a way that failed is not tried for every file.
struct CopyWays {
  std::atomic<bool> clone{true};
  std::atomic<bool> copy_range{true};
  std::atomic<bool> unnamed{true};  // O_TMPFILE files linked into place
  // Called each time the whole copy is about to take its final name `dest`,
  // with the temporary name it has then (empty for an unnamed file); tests
  // hold a copy there.
  std::function<void(const std::string& dest, const std::string& temp)> before_placing;
};

// Copies `src` to `dest` (into `dest` under the source's own name when
// `dest` is a folder). Returns an empty text on success, else the error's
// text.
std::string copy_regular_file(const std::string& src, const std::string& dest, CopyWays& ways);

// The process id in a temporary's name ".NAME.fwcopy-PID-N", or 0 when
// `name` is not one.
long temporary_owner(std::string_view name);

// Removes the temporaries in `folder` whose process no longer runs: what a
// copy that was killed left behind. Temporaries of running processes, this
// one included, stay.
void remove_dead_temporaries(const std::string& folder);

}  // namespace folio::caching
