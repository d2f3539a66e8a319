// The one way the program tells whether a file changed: its stamp, taken
// before the file is read and compared with the file as it is later.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace folio::text {

// What tells a file apart from the one that stood at its path before, and
// from itself before a change. Device and inode tell another file (one
// replaced by a rename, as every rewrite of ours does); size and modification
// time tell a rewrite in place; the change time also tells a rewrite whose
// modification time was set back (as copies that keep times do) and a
// change of mode or name, since the kernel sets it on every change and no
// program can set it. Both times keep nanoseconds, but the kernel may take
// them from a clock that moves in ticks of a few milliseconds, so two changes
// within one tick can leave the same stamp: FilesRead guards against that.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` now (links followed); nothing when it
// cannot be looked at.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// The files that a task looked at, each stamped before it was
// read: what the work gave still holds while every one of them is unchanged.
//
// A stamp taken within the tick of the file's last change cannot vouch for
// the file (a change later in the same tick would keep the stamp), so such
// a file counts as changed. A stamp vouches once the kernel's coarse clock,
// from which file times are taken, has passed the file's change time: every
// later change then gets a later change time. (File systems whose times are
// coarser than that clock, such as FAT's two seconds, keep the gap.)
class FilesRead {
 public:
  // Stamps `path` now: call it before looking at the file.
  void note(const std::filesystem::path& path);

  // True when every noted file still has its stamp. A file that could not be
  // stamped (missing, say), or changed too shortly before it was noted,
  // counts as changed, so the work is done again.
  bool unchanged() const;

 private:
  std::vector<std::pair<std::filesystem::path, std::optional<FileStamp>>> files_;
};

}  // namespace folio::text
