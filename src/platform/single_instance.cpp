/*
 * Keeps a program to one instance by holding a file lock in a folder private to the user, and lets
 * a later start talk to the running one over TCP. Taking the lock first creates or checks the
 * folder, then opens the file and tries the lock without waiting. The descriptor carries the lock,
 * so the lock object's lifetime is the time it is held. The probe is separate from the lock: it
 * works on a non-blocking socket and polls before each step that would block.
 */
#include "platform/single_instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "runtime/errors.h"
#include "text/digest.h"

namespace folio::platform {

namespace fs = std::filesystem;

namespace {

// The lock folder must be the user's own and closed to everybody else, or
// another account could hold the lock (or plant a link) in our place.
void make_private_folder(const fs::path& folder) {
  // An existing folder is no failure here, but it then has to pass the same checks as a new one.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) runtime::throw_errno(errno, folder.string());
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) runtime::throw_errno(errno, folder.string());
  // lstat does not follow links, so a symbolic link fails the directory test. The mask 077 covers
  // every group and other bit: 0700 passes, 0750 does not.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    runtime::throw_errno(EPERM, folder.string() + " is not a private folder of this user");
  }
}

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits until `fd` is ready for `events`; returns 0 or the error number
// (ETIMEDOUT when the time ran out).
int wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (n > 0) return 0;
    if (n == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

fs::path program_file() { return fs::read_symlink("/proc/self/exe"); }

fs::path InstanceLock::default_folder() {
  // The runtime folder serves only as the user's own private folder (after
  // su it is still the other account's).
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && runtime[0] == '/' && ::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
    return runtime;
  }
  return fs::path("/tmp") / ("folioware-" + std::to_string(::geteuid()));
}

std::optional<InstanceLock> InstanceLock::acquire(const fs::path& program, const fs::path& folder) {
  make_private_folder(folder);
  fs::path path = folder / ("folioware-" + text::sha1_hex(program.string()) + ".lock");
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) runtime::throw_errno(errno, path.string());
  for (;;) {
    // flock belongs to this open of the file, so a second acquire is refused even within the same
    // process.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock(fd, std::move(path));
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    // Somebody else holding the lock is an expected answer, not an error, so it gives an empty
    // result instead of a throw.
    if (err == EWOULDBLOCK) return std::nullopt;
    runtime::throw_errno(err, path.string());
  }
}

fs::path InstanceLock::file_beside(std::string_view extension) const {
  fs::path path = path_;
  path.replace_extension(extension);
  return path;
}

std::vector<fs::path> InstanceLock::folders_of_invoking_user(const fs::path& run_user, const fs::path& tmp) {
  std::vector<fs::path> folders;
  const char* invoker = std::getenv("PKEXEC_UID");
  if (::geteuid() != 0 || invoker == nullptr) return folders;
  uid_t uid = 0;
  const std::string_view text(invoker);
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), uid);
  // The whole text must be a number: "1000" passes, while "1000x" stops before the end and is
  // refused, as are an empty text and root's own 0.
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || uid == 0) return folders;
  for (const fs::path& folder : {run_user / std::to_string(uid), tmp / ("folioware-" + std::to_string(uid))}) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0) {
      folders.push_back(folder);
    }
  }
  return folders;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // The moved-from object must give up the descriptor, or its destructor would close it and drop
  // the lock.
  other.fd_ = -1;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

ProbeResult send_probe(const std::string& message, const std::string& host, int port,
                       std::chrono::milliseconds timeout) {
  ProbeResult result;
  auto fail = [&](int err) {
    result.error = runtime::errno_text(err);
    return result;
  };
  Socket socket;
  if (socket.fd() < 0) return fail(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return fail(EINVAL);

  // The socket is non-blocking, so connect usually returns EINPROGRESS and the connection is
  // completed during the wait.
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail(errno);
    if (int err = wait_for(socket.fd(), POLLOUT, timeout)) return fail(err);
    int err = 0;
    socklen_t size = sizeof err;
    // Writable only means that the attempt is over; SO_ERROR tells whether it succeeded, with 0
    // for a connection.
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &err, &size) != 0) return fail(errno);
    if (err != 0) return fail(err);
  }

  std::size_t sent = 0;
  while (sent < message.size()) {
    // send may take only part of the message, so the loop goes on from `sent`. MSG_NOSIGNAL turns
    // a closed peer into EPIPE instead of a SIGPIPE.
    const ssize_t n = ::send(socket.fd(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (int err = wait_for(socket.fd(), POLLOUT, timeout)) return fail(err);
    } else if (errno != EINTR) {
      return fail(errno);
    }
  }

  char buffer[1024];
  for (;;) {
    if (int err = wait_for(socket.fd(), POLLIN, timeout)) return fail(err);
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    // Zero bytes mean that the peer closed without answering; this counts as success with an empty
    // reply.
    if (n >= 0) {
      result.ok = true;
      result.reply.assign(buffer, static_cast<std::size_t>(n));
      return result;
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno);
  }
}

}  // namespace folio::platform
