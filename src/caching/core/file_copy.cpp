#include "caching/core/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace folio::caching {

namespace {

std::string errno_text(int err, const std::string& path) {
  return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'";
}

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

// Copies the whole content; returns 0 or an errno value.
int copy_content(int in, int out, off_t size, CopyWays& ways) {
  if (size == 0) return 0;
  if (ways.clone.load(std::memory_order_relaxed)) {
    if (::ioctl(out, FICLONE, in) == 0) return 0;
    if (way_unsupported(errno)) ways.clone.store(false, std::memory_order_relaxed);
  }
  off_t done = 0;
  if (ways.copy_range.load(std::memory_order_relaxed)) {
    while (done < size) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
      if (n > 0) {
        done += n;
        continue;
      }
      if (n == 0) {
        if (done > 0) return 0;
        break;  // nothing copied from a file with content: read it instead
      }
      if (errno == EINTR) continue;
      if (done == 0 && way_unsupported(errno)) {
        if (errno != EINVAL) ways.copy_range.store(false, std::memory_order_relaxed);
        break;
      }
      return errno;
    }
    if (done >= size) return 0;
  }
  if (done > 0) return 0;
  if (::lseek(in, 0, SEEK_SET) < 0 || ::lseek(out, 0, SEEK_SET) < 0 || ::ftruncate(out, 0) < 0) return errno;
  // Made for the first copy of a thread that needs it: a buffer in the
  // thread's own storage would be cleared for every thread the program
  // starts.
  constexpr std::size_t kBufferSize = 1 << 17;
  static thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  for (;;) {
    const ssize_t n = ::read(in, buffer.get(), kBufferSize);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buffer.get() + off, n - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      off += w;
    }
  }
}

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}


// Fills `out`, a file this copy made, from `in`, with the source's mode.
int fill(int in, Fd& out, const struct stat& st, CopyWays& ways) {
  int err = copy_content(in, out.fd, st.st_size, ways);
  if (err == 0 && ::fchmod(out.fd, st.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0) err = errno;
  if (err == 0) {
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) err = errno;
  }
  return err;
}

}  // namespace

std::string copy_regular_file(const std::string& src, const std::string& dest_in, CopyWays& ways) {
  Fd in;
  // O_NONBLOCK: a FIFO that took the place of a file does not block the open.
  in.fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in.fd < 0) return errno_text(errno, src);
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return errno_text(errno, src);
  if (!S_ISREG(st.st_mode)) return "不是一般檔案: '" + src + "'";

  // Nothing at the destination (a first copy): the file is made there at
  // once. O_EXCL makes no file through a link either, so anything already
  // there, a planted link included, goes the way of the temporary name.
  {
    Fd out;
    out.fd = ::open(dest_in.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd >= 0) {
      const int err = fill(in.fd, out, st, ways);
      if (err == 0) return {};
      ::unlink(dest_in.c_str());
      return errno_text(err, dest_in);
    }
    if (errno != EEXIST) return errno_text(errno, dest_in);
  }

  std::string dest = dest_in;
  struct stat dst;
  bool exists = ::lstat(dest.c_str(), &dst) == 0;
  if (exists && S_ISDIR(dst.st_mode)) {
    dest += "/" + base_name(src);
    exists = ::lstat(dest.c_str(), &dst) == 0;
  }
  if (exists && dst.st_ino == st.st_ino && dst.st_dev == st.st_dev)
    return "'" + src + "' and '" + dest + "' are the same file";

  const auto slash = dest.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : dest.substr(0, slash + 1);
  const std::string name = base_name(dest);
  static std::atomic<unsigned long> counter{0};
  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
    temp = dir + "." + name + ".fwcopy-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0 && errno != EEXIST) return errno_text(errno, dest);
  }
  if (out.fd < 0) return errno_text(EEXIST, temp);

  int err = fill(in.fd, out, st, ways);
  if (err == 0 && ::rename(temp.c_str(), dest.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return errno_text(err, dest);
  }
  return {};
}

}  // namespace folio::caching
