// The command port benchmark's halves, for two cases on 127.0.0.1:1216:
//   command_port_bench client ROUND_TRIPS   sequential "show_window" round
//       trips; prints the total ms, then the median, 99th percentile and
//       worst round trip in microseconds
//   command_port_bench serve                the reference for them: a minimal
//       server that only accepts, receives once, replies and closes
//   command_port_bench silent-client SILENT one request made behind SILENT
//       connections that say nothing; prints its reply time in ms and how
//       many of the silent connections the server had closed by then
//   command_port_bench poll-serve           the reference for that: a server
//       that waits for the first bytes of all its connections at once with
//       poll(2) and does nothing else (no peer check, no log, no time-out)
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kRequest[] = "show_window";
constexpr char kReply[] = "Show window success!";

sockaddr_in port_address() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(1216);
  return a;
}

int connect_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = port_address();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One round trip; false when the port did not answer as it should.
bool round_trip() {
  const int fd = connect_port();
  if (fd < 0) return false;
  std::string reply;
  if (::send(fd, kRequest, std::strlen(kRequest), MSG_NOSIGNAL) == static_cast<ssize_t>(std::strlen(kRequest))) {
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply == kReply;
}

// Waits until the server answers at all; false after a minute.
bool wait_for_port() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!round_trip()) {
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "the port did not answer\n");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Room for a crowd's descriptors, on both ends when the server is ours.
void raise_descriptor_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

int listen_port(int flags, const char* who) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = port_address();
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    std::perror(who);
    return -1;
  }
  return fd;
}

// Answers one received request on `client` and closes it.
void answer(int client) {
  char buffer[1024];
  const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
  if (n == static_cast<ssize_t>(std::strlen(kRequest)) && std::memcmp(buffer, kRequest, std::strlen(kRequest)) == 0) {
    ::send(client, kReply, std::strlen(kReply), MSG_NOSIGNAL);
  }
  ::close(client);
}

int serve() {
  const int fd = listen_port(0, "minimal server");
  if (fd < 0) return 1;
  for (;;) {
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) answer(client);
  }
}

int poll_serve() {
  raise_descriptor_limit();
  const int listener = listen_port(SOCK_NONBLOCK, "reference server");
  if (listener < 0) return 1;
  std::vector<pollfd> fds{{listener, POLLIN, 0}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // Requests first, in accept order; then the new connections.
    std::vector<pollfd> kept{fds[0]};
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) {
        kept.push_back(fds[i]);
      } else {
        answer(fds[i].fd);
      }
    }
    fds = std::move(kept);
    if (fds[0].revents != 0) {
      int client = 0;
      while ((client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) fds.push_back({client, POLLIN, 0});
    }
    for (pollfd& p : fds) p.revents = 0;
  }
}

int client(int count) {
  if (!wait_for_port()) return 1;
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

int silent_client(int silent_count) {
  raise_descriptor_limit();
  if (!wait_for_port()) return 1;
  std::vector<int> silent;
  for (int i = 0; i < silent_count; ++i) {
    const int fd = connect_port();
    if (fd < 0) {
      std::fprintf(stderr, "silent connection %d was refused\n", i);
      return 1;
    }
    silent.push_back(fd);
  }
  const auto before = std::chrono::steady_clock::now();
  const bool answered = round_trip();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  if (!answered) {
    std::fprintf(stderr, "the request behind the silent connections got no answer\n");
    return 1;
  }
  int closed = 0;
  for (const int fd : silent) {
    char byte = 0;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) ++closed;
    ::close(fd);
  }
  std::printf("%.3f %d\n", ms, closed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (argc == 2 && mode == "serve") return serve();
  if (argc == 2 && mode == "poll-serve") return poll_serve();
  if (argc == 3 && mode == "client") return client(std::atoi(argv[2]));
  if (argc == 3 && mode == "silent-client") return silent_client(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: command_port_bench client ROUND_TRIPS | serve | silent-client SILENT | poll-serve\n");
  return 2;
}
