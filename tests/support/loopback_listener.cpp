/*
 * Gives tests a TCP server on the loopback address for a single connection, with small helpers for
 * its clients. start() binds and listens on the caller's thread and then leaves accepting and
 * serving to thread_, so a client can connect as soon as the constructor returns. The destructor
 * ends that thread before it gives up the socket.
 */
#include "support/loopback_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace folio::testing {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

}  // namespace

LoopbackListener::LoopbackListener(std::function<void(int)> serve) { start(0, std::move(serve)); }

LoopbackListener::LoopbackListener(int port, std::function<void(int)> serve) { start(port, std::move(serve)); }

void LoopbackListener::start(int port, std::function<void(int)> serve) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = loopback(port);
  // On failure fd_ goes back to -1, which makes listening() false and tells the destructor that no
  // thread was started.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // Port 0 lets the kernel choose, so the real number has to be read back.
  socklen_t size = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([fd = fd_, serve = std::move(serve)] {
    const int client = ::accept(fd, nullptr, nullptr);
    if (client < 0) return;
    serve(client);
    ::close(client);
  });
}

LoopbackListener::~LoopbackListener() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);
  // The shutdown wakes a waiting accept() but does not touch an accepted client, so this waits
  // until `serve` returns. Closing only afterwards keeps the descriptor number from being reused
  // under the thread.
  thread_.join();
  ::close(fd_);
}

std::string receive_once(int fd) {
  char buffer[1024];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool closed_clients_settled(int server_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char remote_port[8];
  // The table writes ports as four upper-case hex digits: 8080 becomes ":1F90".
  std::snprintf(remote_port, sizeof remote_port, ":%04X", static_cast<unsigned>(server_port));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (remote.ends_with(remote_port) && state == "04") return false;
  }
  return true;
}

int closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace folio::testing
