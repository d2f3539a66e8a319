// Whole-file reading and crash-safe whole-file replacement.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folio::text {

// Reads a whole file as bytes; throws std::system_error naming the path.
// The string has room for at least `spare` more bytes beyond the content (a
// reader that looks a few bytes past the end can then take it as it is).
std::string read_file(const std::filesystem::path& path, std::size_t spare = 0);

// Reads a whole file only when it is a regular file (links followed) of at
// most `limit` bytes: it is opened without blocking (a FIFO never holds the
// reader up) and examined with fstat before anything is read, so a FIFO, a
// device or a folder is refused at once. Throws std::system_error naming the
// path when it cannot be opened or read, or is a folder (EISDIR); another
// kind of file (ENODEV) or one larger than `limit` (EFBIG) is refused the
// same way.
std::string read_regular_file(const std::filesystem::path& path, std::size_t limit);

// Bytes in memory of their own, alive while anyone holds `memory`; whoever
// reads them into it may change them in place before handing them on.
struct SharedBytes {
  std::shared_ptr<char[]> memory;
  std::size_t size = 0;
  std::string_view view() const { return {memory.get(), size}; }
};

// As read_regular_file, into large memory (runtime/large_memory.h) without
// a copy on the way: for files that are parsed in place and kept.
SharedBytes read_regular_file_shared(const std::filesystem::path& path, std::size_t limit);

// Whether `path` is a regular file (links followed) whose whole content is
// `bytes`. Reads it piece by piece, each compared and dropped; any failure
// to open or read it answers false.
bool regular_file_holds(const std::filesystem::path& path, std::string_view bytes);

// Joins lines, ending each one (the last included) with CR LF.
std::string join_crlf(const std::vector<std::string>& lines);

// The text with every line break as CR LF: a lone LF gets a CR before it, a
// CR LF stays as it is.
std::string with_crlf(std::string_view text);

// Replaces `path` by `bytes` atomically: a temporary file
// ".<name>.XXXXXX" in the same folder is written, flushed to disk and renamed
// over the target. A symbolic link is followed to the file it names (at any
// depth, a relative link counting from the link's folder), and that file is
// replaced in its own folder, so the link stays a link; a link that names
// nothing yet gets its target created. The temporary file is locked (flock)
// while it exists, so remove_stale_temporary_files() leaves it alone.
//
// A file that exists already is replaced only as an in-place write would
// change it:
// - it must be writable for the program's user, as the kernel judges a write
//   with the effective ids (faccessat, AT_EACCESS, W_OK): a file without
//   write permission for that user is refused (EACCES) although its folder
//   would allow the rename; root passes, as it may write such a file in
//   place, but a read-only mount or an immutable file refuses root too;
// - the new file keeps the old one's mode, owner and group. When the owner
//   or group cannot be given to the new file (a user who may write another
//   user's file through its group), the rewrite is refused (EPERM) rather
//   than leave the file owned by the writer.
// A new file gets the mode the umask allows and the writer as its owner.
// On failure, a refusal included, the old file is untouched, no temporary
// file stays, and std::system_error is thrown.
void replace_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The file that `path` names once every symbolic link is followed; `path`
// itself when it is no link. The result need not exist. Throws
// std::system_error (ELOOP) for a loop of links.
std::filesystem::path link_target(const std::filesystem::path& path);

// Removes the temporary files that replace_file_atomically() left for `path`
// when a process ended in the middle of a rewrite: the regular files
// ".<name>.XXXXXX" that no running rewrite holds, in `path`'s folder and,
// when `path` is a symbolic link, beside the file it names (under that
// file's name, where a rewrite through the link puts them). Returns how many
// it removed; failures are skipped.
std::size_t remove_stale_temporary_files(const std::filesystem::path& path);

}  // namespace folio::text
