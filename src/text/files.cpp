#include "text/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "runtime/errors.h"
#include "runtime/large_memory.h"

namespace folio::text {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  int close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

mode_t default_file_mode() {
  // umask can only be read by setting it; this runs on one thread at a time
  // in practice, and the value is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string read_file(const std::filesystem::path& path, std::size_t spare) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) runtime::throw_errno(errno, path.string());
  // The buffer is made for the size the file has now and read into in
  // place, with no growing and copying on the way; a file that grows
  // meanwhile is read to its new end all the same.
  struct stat st {};
  const std::size_t expected =
      ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::string bytes;
  bytes.reserve(expected + 1 + spare);
  // One byte more than expected, so the read that finds the end needs no
  // more room.
  bytes.resize(expected + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(2 * bytes.size() + 65536);
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      runtime::throw_errno(errno, path.string());
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  if (bytes.capacity() < used + spare) bytes.reserve(used + spare);
  return bytes;
}

std::string read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  return std::string(read_regular_file_shared(path, limit).view());
}

SharedBytes read_regular_file_shared(const std::filesystem::path& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) runtime::throw_errno(errno, path.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) runtime::throw_errno(errno, path.string());
  if (S_ISDIR(st.st_mode)) runtime::throw_errno(EISDIR, path.string());
  if (!S_ISREG(st.st_mode)) runtime::throw_errno(ENODEV, path.string() + " is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > limit) runtime::throw_errno(EFBIG, path.string());
  const auto allocate = [](std::size_t capacity) {
    return std::allocate_shared_for_overwrite<char[]>(runtime::LargeAllocator<char>(), capacity);
  };
  // One byte over the file's size, so that one read usually reaches its end.
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  SharedBytes bytes{allocate(capacity), 0};
  for (;;) {
    if (bytes.size == capacity) {  // the file grows while it is read
      capacity = std::min(limit + 1, 2 * capacity);
      std::shared_ptr<char[]> larger = allocate(capacity);
      std::memcpy(larger.get(), bytes.memory.get(), bytes.size);
      bytes.memory = std::move(larger);
    }
    const ssize_t n = ::read(fd.get(), bytes.memory.get() + bytes.size, capacity - bytes.size);
    if (n < 0) {
      if (errno == EINTR) continue;
      runtime::throw_errno(errno, path.string());
    }
    if (n == 0) break;
    bytes.size += static_cast<std::size_t>(n);
    if (bytes.size > limit) runtime::throw_errno(EFBIG, path.string());
  }
  return bytes;
}

bool regular_file_holds(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) != bytes.size()) {
    return false;
  }
  char piece[64 * 1024];
  std::size_t compared = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), piece, sizeof piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return compared == bytes.size();
    const auto got = static_cast<std::size_t>(n);
    if (got > bytes.size() - compared || std::memcmp(piece, bytes.data() + compared, got) != 0) return false;
    compared += got;
  }
}

std::string join_crlf(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string out;
  out.reserve(size);
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::filesystem::path link_target(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  // As many links as the kernel follows in one path.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::string next(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), next.data(), next.size());
    if (n < 0) runtime::throw_errno(errno, path.string());
    next.resize(static_cast<std::size_t>(n));
    const std::filesystem::path named(next);
    target = named.is_absolute() ? named : target.parent_path() / named;
  }
  runtime::throw_errno(ELOOP, path.string());
}

namespace {

std::string temporary_prefix(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }
constexpr std::size_t kTemporarySuffix = 6;  // mkostemp's XXXXXX

}  // namespace

void replace_file_atomically(const std::filesystem::path& link, std::string_view bytes) {
  // The file itself is replaced, in its own folder; the link stays.
  const std::filesystem::path path = link_target(link);
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  // A file that stands there already is replaced only where it could be
  // written in place: the rename would go around its rights, which the
  // folder's do not show (a read-only file in a folder of its owner). The
  // check is the kernel's own, against the effective ids, access control
  // lists and read-only mounts included; root passes it for a file of any
  // mode, as an in-place write of root's would.
  std::optional<struct stat> old;
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) runtime::throw_errno(errno, path.string());
    old = st;
  }
  std::string tmpl = (dir / (temporary_prefix(path) + std::string(kTemporarySuffix, 'X'))).string();
  Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.get() < 0) runtime::throw_errno(errno, path.string());
  const std::string tmp = tmpl;
  // Held until the file is gone (renamed or removed): a start that clears
  // stale temporary files skips it.
  while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    fd.close();
    runtime::throw_errno(err, path.string());
  };

  mode_t mode = default_file_mode();
  if (old) {
    mode = old->st_mode & 07777;
    // The owner and group first: a change of them clears the set-user-id
    // and set-group-id bits, which the mode then puts back. A user who may
    // write the file but may not give a file its owner or group (another
    // user's file, writable for the group) is refused rather than made its
    // owner.
    struct stat made {};
    if (::fstat(fd.get(), &made) != 0) fail(errno);
    if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) && ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
      fail(errno);
    }
  }
  if (::fchmod(fd.get(), mode) != 0) fail(errno);

  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) fail(errno);
  // Renamed while still open, so the lock covers the whole life of the name.
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
  if (fd.close() != 0) runtime::throw_errno(errno, path.string());
}

namespace {

std::size_t remove_stale_temporary_files_beside(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  const std::string prefix = temporary_prefix(path);
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.size() != prefix.size() + kTemporarySuffix || !name.starts_with(prefix)) continue;
    const std::string_view suffix = name.substr(prefix.size());
    if (!std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isalnum(c); })) continue;
    const std::string file = (dir / std::string(name)).string();
    // Never through a link, never a folder or anything but a plain file.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A rewrite in progress holds its file locked.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Still the same file under that name?
    struct stat now {};
    if (::lstat(file.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) continue;
    if (::unlink(file.c_str()) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace

std::size_t remove_stale_temporary_files(const std::filesystem::path& path) {
  std::size_t removed = remove_stale_temporary_files_beside(path);
  // A rewrite through a link writes its temporary file beside the file the
  // link names, under that file's name.
  std::filesystem::path target;
  try {
    target = link_target(path);
  } catch (const std::system_error&) {
    return removed;  // a loop of links names no file
  }
  if (target != path) removed += remove_stale_temporary_files_beside(target);
  return removed;
}

}  // namespace folio::text
