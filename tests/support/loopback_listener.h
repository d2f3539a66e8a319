// A listener on an ephemeral loopback port that serves one connection on a
// thread of its own, for tests of the command port's clients.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace folio::testing {

class LoopbackListener {
 public:
  // `serve` gets the accepted socket; it is closed afterwards.
  explicit LoopbackListener(std::function<void(int)> serve);
  // Listens on `port` instead (for the program's fixed port).
  LoopbackListener(int port, std::function<void(int)> serve);
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  int port() const { return port_; }
  bool listening() const { return fd_ >= 0; }

 private:
  void start(int port, std::function<void(int)> serve);
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// One receive of at most 1024 bytes; empty on end or error.
std::string receive_once(int fd);

// A loopback port that nobody listens on.
int closed_loopback_port();

// True when no client end connected to `server_port` of this machine is in
// FIN_WAIT1 any more (as /proc/net/tcp tells): the close of each client that
// has closed has been acknowledged, and its end lives on orphaned in
// FIN_WAIT2, where the kernel names root as its owner.
bool closed_clients_settled(int server_port);

}  // namespace folio::testing
