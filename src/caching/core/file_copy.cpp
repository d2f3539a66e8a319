#include "caching/core/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "caching/core/source_links.h"
#include "jobs/folder_listing.h"

namespace folio::caching {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool way_unsupported(int err) {
  return err == EOPNOTSUPP || err == ENOTTY || err == EXDEV || err == EINVAL || err == ENOSYS ||
         err == EBADF || err == EPERM;
}

// Copies the bytes [offset, offset + length) of `in` to the same place of
// `out`, setting `got` to the number copied: fewer when the source ended
// first. 0 or an errno value.
int copy_span(int in, int out, off_t offset, off_t length, CopyWays& ways, off_t& got) {
  got = 0;
  if (ways.copy_range.load(std::memory_order_relaxed)) {
    while (got < length) {
      loff_t from = offset + got;
      loff_t to = offset + got;
      const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<size_t>(length - got), 0);
      if (n > 0) {
        got += n;
        continue;
      }
      if (n == 0) {
        if (got > 0) return 0;  // the source ended
        break;  // nothing copied from a file with content: read it instead
      }
      if (errno == EINTR) continue;
      if (got == 0 && way_unsupported(errno)) {
        if (errno != EINVAL) ways.copy_range.store(false, std::memory_order_relaxed);
        break;
      }
      return errno;
    }
    if (got > 0) return 0;
  }
  // Made for the first copy of a thread that needs it: a buffer in the
  // thread's own storage would be cleared for every thread the program
  // starts.
  constexpr off_t kBufferSize = 1 << 17;
  static thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  while (got < length) {
    const ssize_t n = ::pread(in, buffer.get(), static_cast<size_t>(std::min(kBufferSize, length - got)), offset + got);
    if (n == 0) return 0;  // the source ended
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(out, buffer.get() + done, static_cast<size_t>(n - done), offset + got + done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
    got += n;
  }
  return 0;
}

// Copies the content of `in`, a file of `st`, into the empty `out`; returns
// 0 or an errno value. A file that takes less room than its size has holes:
// only its data is copied, and the holes stay holes in the copy.
int copy_content(int in, int out, const struct stat& st, CopyWays& ways) {
  const off_t size = st.st_size;
  if (size == 0) return 0;
  if (ways.clone.load(std::memory_order_relaxed)) {
    if (::ioctl(out, FICLONE, in) == 0) return 0;  // holes and all
    if (way_unsupported(errno)) ways.clone.store(false, std::memory_order_relaxed);
  }
  const bool may_have_holes = st.st_blocks * 512 < size;
  off_t end = size;   // the copy's size
  off_t written = 0;  // the end of the data written so far
  for (off_t at = 0; at < size;) {
    off_t data = at;
    off_t hole = size;
    if (may_have_holes) {
      data = ::lseek(in, at, SEEK_DATA);
      if (data < 0) {
        if (errno == ENXIO) break;  // a hole from `at` to the end
        if (errno != EINVAL && errno != EOPNOTSUPP) return errno;
        data = at;  // the file system tells no holes: all of it is data
      } else if (data >= size) {
        break;
      } else {
        hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
      }
    }
    off_t got = 0;
    if (const int err = copy_span(in, out, data, hole - data, ways, got)) return err;
    written = data + got;
    if (got < hole - data) {
      end = written;  // the source ended early
      break;
    }
    at = hole;
  }
  if (written == end) return 0;
  return ::ftruncate(out, end) == 0 ? 0 : errno;
}

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of `path`, with its last "/" ("" when there is none).
std::string folder_part(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Links in /proc/self/fd name the unnamed files that are linked into place.
bool fd_links_available() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

std::string self_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A fresh temporary name for `name`: ".NAME.fwcopy-PID-N", NAME cut (at a
// character's start) so that the whole stays a legal name.
std::string temporary_name(const std::string& name_in) {
  static std::atomic<unsigned long> counter{0};
  const std::string tail =
      ".fwcopy-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1) + 1);
  std::string name = name_in;
  constexpr std::size_t kNameMax = 255;
  if (1 + name.size() + tail.size() > kNameMax) {
    std::size_t keep = kNameMax - 1 - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return "." + name + tail;
}

// The mark that a temporary carries from before it has a name: its maker's
// process id. Only a file that has it is ever removed as a temporary.
constexpr const char* kTemporaryMark = "user.folioware.temporary";

void mark_temporary(int fd) {
  const std::string pid = std::to_string(::getpid());
  // A file system without user attributes keeps its temporaries unmarked:
  // one left by a killed copy there stays for the user to remove.
  (void)::fsetxattr(fd, kTemporaryMark, pid.data(), pid.size(), 0);
}

// Whether the file `name` in `dir` is a temporary that process `pid` made:
// it carries that process's mark, or it is what a named temporary is between
// its creation and its mark (empty, ours, and with no permission at all, as
// it is created), which holds nothing a user could lose.
bool made_by(int dir, const char* name, long pid) {
  Fd file;
  file.fd = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (file.fd < 0) return false;
  struct stat st;
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char value[32];
  const ssize_t n = ::getxattr(self_link(file.fd).c_str(), kTemporaryMark, value, sizeof value);
  if (n > 0) return std::string_view(value, static_cast<std::size_t>(n)) == std::to_string(pid);
  return st.st_size == 0 && (st.st_mode & 07777) == 0 && st.st_uid == ::geteuid();
}

// Gives the unnamed file `fd` a fresh temporary name in `dest`'s folder;
// 0 or an errno value.
int link_unnamed(int fd, const FileAt& dest, std::string& temp) {
  mark_temporary(fd);
  const std::string self = self_link(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporary_name(dest.name);
    if (::linkat(AT_FDCWD, self.c_str(), dest.dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int close_fd(Fd& out) {
  const int fd = out.fd;
  out.fd = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

// Whether `fd`, a file this copy made, has the mode `mode`; else sets it.
int give_mode(int fd, mode_t mode) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode) return 0;
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Gives the temporary `temp` (a whole copy) in `dest`'s folder the name of
// `dest`, replacing what is there.
int rename_into_place(const std::string& temp, const FileAt& dest, CopyWays& ways) {
  if (ways.before_placing) ways.before_placing(dest.shown, folder_part(dest.shown) + temp);
  if (::renameat(dest.dir, temp.c_str(), dest.dir, dest.name.c_str()) == 0) return 0;
  const int err = errno;
  ::unlinkat(dest.dir, temp.c_str(), 0);
  return err;
}

// What stands at `dest`: whether anything does, with `dest` changed to the
// name inside it when it is a folder (which takes the file under its own
// name; `inner` then holds that folder open, never reached through a link).
// An error text when `dest` is the source itself or cannot be looked at.
FailureText look_at_destination(const FileAt& src, const struct stat& st, FileAt& dest, Fd& inner, bool& exists) {
  struct stat dst;
  exists = ::fstatat(dest.dir, dest.name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(dst.st_mode)) {
    inner.fd = ::openat(dest.dir, dest.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner.fd < 0) return errno_text(errno, dest.shown);
    dest.dir = inner.fd;
    dest.name = base_name(src.name);
    dest.shown += "/" + dest.name;
    exists = ::fstatat(dest.dir, dest.name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
  }
  if (!exists && errno != ENOENT) return errno_text(errno, dest.shown);
  if (exists && dst.st_ino == st.st_ino && dst.st_dev == st.st_dev)
    return FailureText().words("'").path(src.shown).words("' and '").path(dest.shown).words("' are the same file");
  return {};
}

// The copy into a file without a name, in the destination's folder, linked
// into place once whole. False, with `error` empty, when the file system
// has no such files.
bool copy_unnamed(int in, const struct stat& st, const FileAt& src, FileAt dest, CopyWays& ways, FailureText& error) {
  const mode_t mode = st.st_mode & 07777 & ~(S_ISUID | S_ISGID);
  Fd out;
  out.fd = ::openat(dest.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
  if (out.fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      ways.unnamed.store(false, std::memory_order_relaxed);  // named temporaries from now on
      return false;
    }
    error = errno_text(errno, dest.shown);
    return true;
  }
  int err = copy_content(in, out.fd, st, ways);
  if (err == 0) err = give_mode(out.fd, mode);
  if (err != 0) {
    error = errno_text(err, dest.shown);
    return true;
  }
  // Most copies are first copies: the name is tried at once, and what
  // stands there is looked at only when it is taken.
  const std::string self = self_link(out.fd);
  Fd inner;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (ways.before_placing) ways.before_placing(dest.shown, {});
    if (::linkat(AT_FDCWD, self.c_str(), dest.dir, dest.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      err = close_fd(out);
      if (err != 0) error = errno_text(err, dest.shown);
      return true;
    }
    if (errno == EXDEV) return false;  // a folder of another file system: a named temporary there
    if (errno != EEXIST) {
      error = errno_text(errno, dest.shown);
      return true;
    }
    if (attempt > 0) break;  // came meanwhile: replaced below
    bool exists = false;
    error = look_at_destination(src, st, dest, inner, exists);
    if (!error.empty()) return true;
    if (exists) break;  // replaced below
  }
  // A link cannot replace a name: the copy gets a temporary name first.
  std::string temp;
  if ((err = link_unnamed(out.fd, dest, temp)) == 0) err = rename_into_place(temp, dest, ways);
  if (err == 0) err = close_fd(out);
  if (err != 0) error = errno_text(err, dest.shown);
  return true;
}

}  // namespace

FailureText copy_file_at(const FileAt& src, bool follow_link, const FileAt& dest_in, CopyWays& ways) {
  Fd in;
  // O_NONBLOCK: a FIFO that took the place of a file does not block the open.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  in.fd = follow_link ? open_following_link(src.dir, src.name.c_str(), kFlags)
                      : ::openat(src.dir, src.name.c_str(), kFlags | O_NOFOLLOW);
  if (in.fd < 0) return errno_text(errno, src.shown);
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return errno_text(errno, src.shown);
  if (!S_ISREG(st.st_mode)) return FailureText().words("不是一般檔案: '").path(src.shown).words("'");

  FailureText error;
  if (ways.unnamed.load(std::memory_order_relaxed) && fd_links_available() &&
      copy_unnamed(in.fd, st, src, dest_in, ways, error))
    return error;

  // A named temporary beside the destination, renamed over it.
  FileAt dest = dest_in;
  Fd inner;
  bool exists = false;
  error = look_at_destination(src, st, dest, inner, exists);
  if (!error.empty()) return error;
  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
    temp = temporary_name(dest.name);
    // Made with no permission at all, which tells it apart from a user's
    // file until it carries its mark.
    out.fd = ::openat(dest.dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    if (out.fd < 0 && errno != EEXIST) return errno_text(errno, dest.shown);
  }
  if (out.fd < 0) return errno_text(EEXIST, folder_part(dest.shown) + temp);
  mark_temporary(out.fd);
  int err = copy_content(in.fd, out.fd, st, ways);
  if (err == 0 && ::fchmod(out.fd, st.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0) err = errno;
  if (err == 0) err = close_fd(out);
  if (err != 0) {
    ::unlinkat(dest.dir, temp.c_str(), 0);
    return errno_text(err, dest.shown);
  }
  err = rename_into_place(temp, dest, ways);
  return err == 0 ? FailureText() : errno_text(err, dest.shown);
}

std::string copy_regular_file(const std::string& src, const std::string& dest, CopyWays& ways) {
  const auto open_folder_of = [](const std::string& path, Fd& folder) {
    const std::string dir = folder_part(path);
    folder.fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder.fd >= 0;
  };
  Fd src_dir;
  Fd dest_dir;
  if (!open_folder_of(src, src_dir)) return errno_text(errno, src).plain();
  if (!open_folder_of(dest, dest_dir)) return errno_text(errno, dest).plain();
  return copy_file_at({src_dir.fd, base_name(src), src}, true, {dest_dir.fd, base_name(dest), dest}, ways).plain();
}

long temporary_owner(std::string_view name) {
  constexpr std::string_view kMark = ".fwcopy-";
  const auto mark = name.rfind(kMark);
  if (name.empty() || name[0] != '.' || mark == std::string_view::npos || mark == 0) return 0;
  std::size_t i = mark + kMark.size();
  long pid = 0;
  const std::size_t pid_start = i;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    if (pid > 100000000) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  if (i == pid_start || i >= name.size() || name[i] != '-') return 0;
  const std::size_t n_start = ++i;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
  }
  return i == n_start || i != name.size() ? 0 : pid;
}

void remove_dead_temporaries(int folder) {
  std::vector<jobs::FolderEntry> entries;
  if (!jobs::list_folder_at(folder, entries)) return;
  const long self = ::getpid();
  for (const jobs::FolderEntry& e : entries) {
    if (e.type != DT_REG) continue;
    const long pid = temporary_owner(e.name);
    if (pid <= 0 || pid == self) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to ask)
    if (!made_by(folder, e.name.c_str(), pid)) continue;  // not a temporary of ours: the user's own file
    ::unlinkat(folder, e.name.c_str(), 0);
  }
}

void remove_dead_temporaries(const std::string& folder) {
  Fd dir;
  dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) remove_dead_temporaries(dir.fd);
}

}  // namespace folio::caching
