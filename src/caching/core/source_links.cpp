#include "caching/core/source_links.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace folio::caching {

namespace {

// A descriptor closed with its scope.
struct LinkFd {
  int fd = -1;
  ~LinkFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int open_following_link(int dir, const char* name, int flags) {
  flags &= ~O_NOFOLLOW;
  if (::geteuid() != 0) return ::openat(dir, name, flags);
  LinkFd link;
  link.fd = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link.fd < 0) return -1;
  struct stat own;
  if (::fstat(link.fd, &own) != 0) return -1;
  // No longer a link: opened as it stands, never through a link put there
  // since.
  if (!S_ISLNK(own.st_mode)) return ::openat(dir, name, flags | O_NOFOLLOW);
  // The link's own text, resolved from its folder as the kernel would.
  char text[PATH_MAX + 1];
  const ssize_t n = ::readlinkat(link.fd, "", text, sizeof text);
  if (n < 0) return -1;
  if (static_cast<std::size_t>(n) >= sizeof text) {
    errno = ENAMETOOLONG;
    return -1;
  }
  text[n] = '\0';
  LinkFd target;
  target.fd = ::openat(dir, text, O_PATH | O_CLOEXEC | (flags & O_DIRECTORY));
  if (target.fd < 0) return -1;
  struct stat named;
  if (::fstat(target.fd, &named) != 0) return -1;
  if (own.st_uid != 0 && own.st_uid != named.st_uid) {
    errno = EACCES;
    return -1;
  }
  // Opened for reading through the very file judged.
  const std::string self = "/proc/self/fd/" + std::to_string(target.fd);
  int fd = ::open(self.c_str(), flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Without /proc: opened again by the link's text, and taken only when it
  // is still the file judged.
  fd = ::openat(dir, text, flags);
  if (fd < 0) return -1;
  struct stat again;
  if (::fstat(fd, &again) != 0 || again.st_dev != named.st_dev || again.st_ino != named.st_ino) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace folio::caching
