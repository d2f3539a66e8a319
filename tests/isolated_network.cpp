// Linked into the tests that need a display: before anything else runs, the test
// process moves into a network namespace of its own with just the loopback
// device, so the programs it starts bind the command port's fixed number
// there and never meet another test run, or a real instance, on this
// machine. The display stays reachable through its socket file. Where the
// system does not allow it (no rights), the tests run in the machine's own
// network.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

bool bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return up;
}

[[maybe_unused]] const bool isolated = [] { return ::unshare(CLONE_NEWNET) == 0 && bring_loopback_up(); }();

}  // namespace
