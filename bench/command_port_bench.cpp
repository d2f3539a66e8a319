// The command port benchmark's two halves: a client that makes sequential
// "show_window" round trips to 127.0.0.1:1216 and prints their times, and a
// minimal server for the same port that only accepts, receives once, sends
// the reply and closes, as the reference.
//   command_port_bench client ROUND_TRIPS
//   command_port_bench serve
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

sockaddr_in port_address() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(1216);
  return a;
}

int serve() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = port_address();
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    std::perror("minimal server");
    return 1;
  }
  for (;;) {
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    char buffer[1024];
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n == 11 && std::memcmp(buffer, "show_window", 11) == 0) {
      ::send(client, "Show window success!", 20, MSG_NOSIGNAL);
    }
    ::close(client);
  }
}

// One round trip; false when the port did not answer as it should.
bool round_trip() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = port_address();
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::send(fd, "show_window", 11, MSG_NOSIGNAL) == 11;
  std::string reply;
  char buffer[1024];
  ssize_t n = 0;
  while (ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return ok && reply == "Show window success!";
}

int client(int count) {
  // Waits until the server answers at all.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!round_trip()) {
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "the port did not answer\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(count));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const auto before = std::chrono::steady_clock::now();
    if (!round_trip()) {
      std::fprintf(stderr, "round trip %d failed\n", i);
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count());
  }
  const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::sort(times.begin(), times.end());
  std::printf("%.1f %.1f %.1f %.1f\n", total, times[times.size() / 2], times[times.size() * 99 / 100], times.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
  if (argc == 3 && std::strcmp(argv[1], "client") == 0) return client(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: command_port_bench client ROUND_TRIPS | serve\n");
  return 2;
}
