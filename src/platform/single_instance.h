// One running instance per user and program location, and the probe that a
// second start sends to the running one.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio::platform {

// The full path of the running program file (/proc/self/exe), whatever the
// working directory or the way the program was started.
std::filesystem::path program_file();

// An exclusive flock on a file named after the SHA-1 of the program path, in
// $XDG_RUNTIME_DIR when that is a private folder of this user, or else in a
// private folder /tmp/folioware-<uid>/. The
// descriptor is close-on-exec, so launched programs never hold it, and the
// kernel drops the lock however the process ends.
class InstanceLock {
 public:
  // The folder that holds the lock files of this user.
  static std::filesystem::path default_folder();

  // Takes the lock for `program`; an empty result means another process holds
  // it. Throws std::system_error when the lock cannot be tried at all.
  static std::optional<InstanceLock> acquire(const std::filesystem::path& program,
                                             const std::filesystem::path& folder = default_folder());

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  // A file of this instance's beside the lock, named as the lock is but
  // with `extension` (".fired", say) in place of ".lock".
  std::filesystem::path file_beside(std::string_view extension) const;

  // When this process runs as root because another user started it through
  // pkexec (which names that user in PKEXEC_UID), the folders in which that
  // user's instances keep their lock files: `run_user`/UID (the usual
  // $XDG_RUNTIME_DIR) and `tmp`/folioware-UID, each only when it is a
  // private folder of that user. None otherwise.
  static std::vector<std::filesystem::path> folders_of_invoking_user(const std::filesystem::path& run_user = "/run/user",
                                                                     const std::filesystem::path& tmp = "/tmp");

 private:
  InstanceLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// The result of one request on the command port: the reply bytes, or the
// failure's text when connecting, sending or receiving failed.
struct ProbeResult {
  bool ok = false;
  std::string reply;
  std::string error;
};

// Connects to `host`:`port` over IPv4 TCP, sends `message`, receives once at
// most 1024 bytes and closes. Connecting and receiving each give up after
// `timeout`, reported as a timed-out socket failure.
ProbeResult send_probe(const std::string& message, const std::string& host = "127.0.0.1", int port = 1216,
                       std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace folio::platform
