/*
 * Keeps directory descriptors for a tree of folders while limiting how many idle ones stay open.
 * Opening a child borrows its parent's descriptor through a Use, and the child then keeps the
 * parent object alive. When the last Use of a non-root folder ends over budget, its descriptor is
 * closed; the next use() walks down again from an open ancestor. Each folder's mutex guards its
 * descriptor and user count, while the open count and budget are process-wide atomics.
 */
#include "caching/core/held_folder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "caching/core/source_links.h"

namespace folio::caching {

namespace {

std::atomic<long> open_descriptors{0};

long default_budget() {
  // A soft limit of 1024 gives 256; a limit of 40 gives 10, raised to 16; 65536 gives 16384, cut
  // to 4096.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return std::clamp(static_cast<long>(limit.rlim_cur / 4), 16L, 4096L);
}

std::atomic<long>& budget_value() {
  static std::atomic<long> value{default_budget()};
  return value;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens `name` in the folder `dir` as a folder; a link in its place gives
// ELOOP unless `follow_link`.
int open_folder_at(int dir, const std::string& name, bool follow_link, int& error) {
  const int fd = follow_link ? open_following_link(dir, name.c_str(), kFolderFlags)
                             : ::openat(dir, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd >= 0) return fd;
  error = errno;
  if (error == ENOTDIR && !follow_link) {
    // O_DIRECTORY is tested before O_NOFOLLOW: tell a link from a file.
    struct stat st;
    // If this check itself fails, the ENOTDIR saved above stands.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) error = ELOOP;
  }
  return -1;
}

bool identify(int fd, FolderId& id, int& error) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = errno;
    return false;
  }
  id = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

// Takes ownership of `fd`, which the factories have already opened and identified.
HeldFolder::HeldFolder(std::shared_ptr<HeldFolder> parent, std::string name, bool follow_link, int fd, FolderId id)
    : parent_(std::move(parent)), name_(std::move(name)), follow_link_(follow_link), id_(id), fd_(fd) {
  open_descriptors.fetch_add(1, std::memory_order_relaxed);
}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) {
    ::close(fd_);
    // A folder closed over budget was already subtracted in release(), so only a live descriptor
    // counts here.
    open_descriptors.fetch_sub(1, std::memory_order_relaxed);
  }
}

std::shared_ptr<HeldFolder> HeldFolder::open_root(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), kFolderFlags);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  FolderId id;
  if (!identify(fd, id, error)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<HeldFolder>(new HeldFolder(nullptr, path, true, fd, id));
}

std::shared_ptr<HeldFolder> HeldFolder::open_root_at(int dir, const std::string& name, int& error) {
  const int fd = open_folder_at(dir, name, false, error);
  if (fd < 0) return nullptr;
  FolderId id;
  if (!identify(fd, id, error)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<HeldFolder>(new HeldFolder(nullptr, name, false, fd, id));
}

std::shared_ptr<HeldFolder> HeldFolder::open_in(const std::shared_ptr<HeldFolder>& parent, const std::string& name,
                                                bool follow_link, int& error) {
  // Held to the end of the function, so the parent's descriptor cannot be closed while the child
  // is opened by name.
  Use above = parent->use();
  if (!above) {
    error = above.error();
    return nullptr;
  }
  const int fd = open_folder_at(above.fd(), name, follow_link, error);
  if (fd < 0) return nullptr;
  FolderId id;
  if (!identify(fd, id, error)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<HeldFolder>(new HeldFolder(parent, name, follow_link, fd, id));
}

HeldFolder::Use HeldFolder::use() {
  Use u;
  // Held through reopen() too, so two threads cannot both open the same closed folder.
  std::lock_guard lock(mutex_);
  if (fd_ < 0) {
    fd_ = reopen(u.error_);
    if (fd_ < 0) return u;
    open_descriptors.fetch_add(1, std::memory_order_relaxed);
  }
  ++users_;
  // A plain pointer, so the folder object must outlive the Use.
  u.folder_ = this;
  u.fd_ = fd_;
  return u;
}

void HeldFolder::release() {
  std::lock_guard lock(mutex_);
  // Roots stay open because reopen() needs an open ancestor to start from.
  if (--users_ > 0 || !parent_ || fd_ < 0) return;
  if (open_descriptors.load(std::memory_order_relaxed) <= budget()) return;
  ::close(fd_);
  fd_ = -1;
  open_descriptors.fetch_sub(1, std::memory_order_relaxed);
}

int HeldFolder::reopen(int& error) {
  // The folders between the nearest open one and this, nearest first. Each
  // is locked only to look at it: the lock order runs from a folder to the
  // folders above it, never down.
  std::vector<HeldFolder*> steps{this};
  Use from;
  for (HeldFolder* above = parent_.get(); above; above = above->parent_.get()) {
    std::lock_guard lock(above->mutex_);
    if (above->fd_ >= 0) {
      // Counted as a user under the ancestor's lock, so it stays open for the walk; the destructor
      // of `from` gives it back.
      ++above->users_;
      from.folder_ = above;
      from.fd_ = above->fd_;
      break;
    }
    steps.push_back(above);
  }
  if (!from) {
    error = EBADF;  // a root is never closed
    return -1;
  }
  int fd = from.fd();
  bool own = false;  // whether `fd` is a descriptor of this walk down
  // With root open and a/b/c closed, `steps` is c, b, a, so the reverse order opens a, b, c. The
  // folders passed on the way stay closed themselves.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const int next = open_folder_at(fd, (*it)->name_, (*it)->follow_link_, error);
    // The first descriptor belongs to the ancestor and must not be closed here.
    if (own) ::close(fd);
    if (next < 0) return -1;
    FolderId id;
    if (!identify(next, id, error) || !(id == (*it)->id_)) {
      // A zero inode means fstat failed, and its own error is kept.
      if (id.inode != 0 && !(id == (*it)->id_)) error = ESTALE;  // another folder stands there now
      ::close(next);
      return -1;
    }
    fd = next;
    own = true;
  }
  return fd;
}

long HeldFolder::open_count() { return open_descriptors.load(std::memory_order_relaxed); }

void HeldFolder::set_budget(long budget) { budget_value().store(budget); }

long HeldFolder::budget() { return budget_value().load(std::memory_order_relaxed); }

HeldFolder::Use::Use(Use&& other) noexcept : folder_(other.folder_), fd_(other.fd_), error_(other.error_) {
  // Emptied so that the user count is given back just once.
  other.folder_ = nullptr;
  other.fd_ = -1;
}

HeldFolder::Use& HeldFolder::Use::operator=(Use&& other) noexcept {
  if (this != &other) {
    // The folder held so far is released first, or its user count would never drop.
    if (folder_) folder_->release();
    folder_ = other.folder_;
    fd_ = other.fd_;
    error_ = other.error_;
    other.folder_ = nullptr;
    other.fd_ = -1;
  }
  return *this;
}

HeldFolder::Use::~Use() {
  if (folder_) folder_->release();
}

}  // namespace folio::caching
