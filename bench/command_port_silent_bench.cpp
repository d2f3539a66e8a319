// The reply time of one "show_window" request to 127.0.0.1:1216 made behind
// a crowd of connections that say nothing, and a reference server for the
// same port that waits for the first bytes of all its connections at once
// with poll(2) and nothing else (no peer check, no log, no time-out).
//   command_port_silent_bench client SILENT
//   command_port_silent_bench serve
// The client prints one line: the reply time in milliseconds, and how many
// of the silent connections the server had closed by then.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

int connect_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = port_address();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request; its reply, or none when the port did not take it.
std::string round_trip() {
  const int fd = connect_port();
  if (fd < 0) return {};
  std::string reply;
  if (::send(fd, "show_window", 11, MSG_NOSIGNAL) == 11) {
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

// Room for the crowd's descriptors, on both ends when the server is ours.
void raise_descriptor_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

int serve() {
  raise_descriptor_limit();
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = port_address();
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, SOMAXCONN) != 0) {
    std::perror("reference server");
    return 1;
  }
  std::vector<pollfd> fds{{listener, POLLIN, 0}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // Requests first, in accept order; then the new connections.
    std::vector<pollfd> kept{fds[0]};
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) {
        kept.push_back(fds[i]);
        continue;
      }
      char buffer[1024];
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n == 11 && std::memcmp(buffer, "show_window", 11) == 0) {
        ::send(fds[i].fd, "Show window success!", 20, MSG_NOSIGNAL);
      }
      ::close(fds[i].fd);
    }
    fds = std::move(kept);
    if (fds[0].revents != 0) {
      int client = 0;
      while ((client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) fds.push_back({client, POLLIN, 0});
    }
    for (pollfd& p : fds) p.revents = 0;
  }
}

int client(int silent_count) {
  raise_descriptor_limit();
  // Waits until the server answers at all.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (round_trip() != "Show window success!") {
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "the port did not answer\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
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
  const std::string reply = round_trip();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  if (reply != "Show window success!") {
    std::fprintf(stderr, "the request behind the silent connections got \"%s\"\n", reply.c_str());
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
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
  if (argc == 3 && std::strcmp(argv[1], "client") == 0) return client(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: command_port_silent_bench client SILENT | serve\n");
  return 2;
}
