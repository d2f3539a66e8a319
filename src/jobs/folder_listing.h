// Reading a folder's entries the way the folder jobs walk: entry types come
// from the directory read itself; only links and entries of unknown type are
// looked up with a stat.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::jobs {

struct FolderEntry {
  std::string name;
  // The entry's own type (DT_DIR, DT_REG, DT_LNK, DT_FIFO, ...), never
  // DT_UNKNOWN.
  unsigned char type = 0;
  // The type with links followed; DT_UNKNOWN for a link whose target is gone.
  unsigned char target = 0;

  // A folder that a walk enters.
  bool is_folder() const { return type == 4 /* DT_DIR */; }
  // A link to a folder: listed, never entered.
  bool is_folder_link() const { return type == 10 /* DT_LNK */ && target == 4; }
  // Everything else: a file for the walk (links to files, broken links and
  // special files included).
  bool is_walk_file() const { return !is_folder() && !is_folder_link(); }
};

// Lists the folder at `path` (a link to a folder is followed), without "."
// and "..", in the order the file system gives. False, with `out` empty and
// the errno value in `error` when given, when the folder cannot be opened or
// its listing fails part-way.
bool list_folder(const std::string& path, std::vector<FolderEntry>& out, int* error = nullptr);
// The same for the folder open at `fd` (read from its start; the descriptor
// stays open). A link's target is looked up relative to `fd`.
bool list_folder_at(int fd, std::vector<FolderEntry>& out, int* error = nullptr);

// `folder` joined with `name` by "/", with no separator added when `folder`
// ends with one.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace folio::jobs
