// Copying one regular file: in the kernel where it can (a reflink, then
// copy_file_range), else by reading and writing. Both files are reached by
// their names in folders held open, so no link put in a folder's place is
// followed. The copy is written into a file that has no name yet (O_TMPFILE)
// and linked into place once it is whole; where the file system has no such
// files, into a hidden temporary ".NAME.fwcopy-PID-N" beside the
// destination, renamed into place. So a file appears at its final name only
// whole, a failed or killed copy never destroys the previous one, and a link
// at the destination is replaced, not written through. The mode is kept
// without the set-user and set-group bits, and a sparse file stays sparse:
// only its data is copied, and its holes stay holes. Anything but a regular
// file is refused without being opened.
//
// A temporary that gets a name carries a mark (an extended attribute with
// its maker's process id) from before it has one; only a file with that
// mark is ever removed as what a killed copy left, never a file that merely
// has such a name.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "caching/core/failure_text.h"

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
  // Called by the copy job for each folder of the source once it has been
  // listed and its copy `mirror` made, before its files are copied; tests
  // change the trees there.
  std::function<void(const std::string& folder, const std::string& mirror)> entered;
};

// A file named `name` in the folder open at `dir`; `shown` is its whole
// path, for the texts.
struct FileAt {
  int dir = -1;
  std::string name;
  std::string shown;
};

// Copies `src` to `dest` (into `dest` under the source's own name when
// `dest` is a folder). A link at `src` is followed only with `follow_link`
// (a link that the listing met there), by the rule of source_links.h;
// otherwise the copy fails. Returns an empty text on success, else the
// error's text.
FailureText copy_file_at(const FileAt& src, bool follow_link, const FileAt& dest, CopyWays& ways);

// The same for two paths, whose folders are opened as they stand; a link at
// `src` is followed. The error's text with its paths as they are.
std::string copy_regular_file(const std::string& src, const std::string& dest, CopyWays& ways);

// The process id in a temporary's name ".NAME.fwcopy-PID-N", or 0 when
// `name` is not one.
long temporary_owner(std::string_view name);

// Removes the temporaries in the folder open at `folder` that carry the
// mark of a process that no longer runs: what a copy that was killed left
// behind. Temporaries of running processes, this one included, stay, and so
// does every file without the mark, whatever its name.
void remove_dead_temporaries(int folder);
void remove_dead_temporaries(const std::string& folder);

}  // namespace folio::caching
