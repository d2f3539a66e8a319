/*
 * Lists one folder with raw getdents64 calls and gives each entry its own type and the type behind
 * a link. `list_folder` opens the path and hands the descriptor to `list_folder_at`, which does
 * the reading. A failure leaves no partial list.
 */
#include "jobs/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace folio::jobs {

namespace {

unsigned char type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISFIFO(mode)) return DT_FIFO;
  if (S_ISSOCK(mode)) return DT_SOCK;
  if (S_ISCHR(mode)) return DT_CHR;
  if (S_ISBLK(mode)) return DT_BLK;
  return DT_UNKNOWN;
}

}  // namespace

bool list_folder(const std::string& path, std::vector<FolderEntry>& out, int* error) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  // `error` is filled inside this call, so the close after it cannot change the reported errno.
  const bool ok = list_folder_at(fd, out, error);
  ::close(fd);
  return ok;
}

bool list_folder_at(int fd, std::vector<FolderEntry>& out, int* error) {
  out.clear();
  // The descriptor may have been read before; without the rewind the listing would go on from that
  // position.
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    if (error) *error = errno;
    return false;
  }
  // The entries come straight from the kernel: a directory stream would look
  // the descriptor over again (a stat and two fcntl calls) and allocate its
  // buffer for every folder.
  alignas(alignof(dirent64)) char buffer[32 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      if (error) *error = errno;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const char* record = buffer + at;
      unsigned short length;
      std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
      // Moved on before the skips below: a `continue` would otherwise meet the same record again
      // without end.
      at += length;
      const char* name = record + offsetof(dirent64, d_name);
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      FolderEntry e;
      e.name = name;
      e.type = static_cast<unsigned char>(record[offsetof(dirent64, d_type)]);
      // Some file systems leave the type out of the directory read.
      if (e.type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since the read
        e.type = type_of_mode(st.st_mode);
      }
      e.target = e.type;
      if (e.type == DT_LNK) {
        struct stat st;
        // Flags of 0 follow the link: a link to a folder gets DT_DIR, a dangling one DT_UNKNOWN.
        e.target =
            ::fstatat(fd, name, &st, 0) == 0 ? type_of_mode(st.st_mode) : static_cast<unsigned char>(DT_UNKNOWN);
      }
      out.push_back(std::move(e));
    }
  }
  if (!ok) out.clear();
  return ok;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + name.size() + 1);
  out += folder;
  // "/" and "a" give "/a", "/x" and "a" give "/x/a", and an empty folder with "a" gives "a".
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace folio::jobs
