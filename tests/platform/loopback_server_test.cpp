#include "platform/loopback_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "text/files.h"

namespace folio::platform {
namespace {

using namespace std::chrono_literals;

Ipv4Endpoint loopback(std::uint16_t port) { return {htonl(INADDR_LOOPBACK), port}; }

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

TEST(ProcNetTcp, FindsTheOwnerOfTheSocketWithBothAddresses) {
  // 127.0.0.1:40000 -> 127.0.0.1:1216 owned by 1000; the server's end by 0;
  // a closed one in TIME_WAIT (06) whose owner is no longer known.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:04C0 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 100 1 0 100 0 0 10 0\n"
      "   1: 0100007F:04C0 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 101 1 0 20 4 30 10 -1\n"
      "   2: 0100007F:9C40 0100007F:04C0 01 00000000:00000000 00:00000000 00000000  1000        0 102 1 0 20 4 30 10 -1\n"
      "   3: 0100007F:9C41 0100007F:04C0 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n";
  EXPECT_EQ(owner_in_proc_net_tcp(table, loopback(40000), loopback(1216)), 1000u);
  EXPECT_EQ(owner_in_proc_net_tcp(table, loopback(1216), loopback(40000)), 0u);
  EXPECT_EQ(owner_in_proc_net_tcp(table, loopback(40001), loopback(1216)), std::nullopt);
  EXPECT_EQ(owner_in_proc_net_tcp(table, loopback(40002), loopback(1216)), std::nullopt);
  EXPECT_EQ(owner_in_proc_net_tcp("", loopback(40000), loopback(1216)), std::nullopt);
  EXPECT_EQ(owner_in_proc_net_tcp("header\n   0: garbage\n", loopback(40000), loopback(1216)), std::nullopt);
}

TEST(SocketOwner, TheKernelAndProcAgreeOnALiveConnection) {
  auto listener = TcpListener::listen_loopback(0, 4);
  const int client = connect_to(listener.port());
  TcpConnection connection = listener.accept();
  EXPECT_EQ(connection.local().port, listener.port());
  SocketOwnerLookup lookup;
  EXPECT_EQ(lookup.owner_of(connection.peer(), connection.local()), ::geteuid());
  EXPECT_EQ(owner_in_proc_net_tcp(text::read_file("/proc/net/tcp"), connection.peer(), connection.local()), ::geteuid());
  // A client end that has closed is found with its owner while the kernel
  // keeps it whole, and with none once only its TIME_WAIT trace is left.
  ::close(client);
  EXPECT_EQ(connection.receive_once(16, 2s), "");
  const auto closed = lookup.owner_of(connection.peer(), connection.local());
  EXPECT_TRUE(closed == std::nullopt || closed == ::geteuid());
  // No socket at all: no owner.
  EXPECT_EQ(lookup.owner_of(loopback(1), loopback(2)), std::nullopt);
}

TEST(TcpConnectionTest, ReceiveTimesOutAndSendToAGonePeerRaisesInsteadOfASignal) {
  auto listener = TcpListener::listen_loopback(0, 4);
  const int client = connect_to(listener.port());
  TcpConnection connection = listener.accept();
  try {
    connection.receive_once(16, 100ms);
    ADD_FAILURE() << "no time-out";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ETIMEDOUT);
  }
  linger l{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(client);
  std::this_thread::sleep_for(50ms);
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) connection.send_all(std::string(65536, 'x'));
      },
      std::system_error);
}

TEST(TcpListenerTest, DescriptorsAreCloseOnExec) {
  auto listener = TcpListener::listen_loopback(0, 4);
  const int client = connect_to(listener.port());
  TcpConnection connection = listener.accept();
  EXPECT_TRUE(::fcntl(connection.fd(), F_GETFD) & FD_CLOEXEC);
  ::close(client);
}

// With the process out of descriptors, the oldest silent connection makes
// room for the next one instead of the listener failing.
TEST(FirstBytesWaitTest, OutOfDescriptorsTheOldestSilentConnectionMakesRoom) {
  auto listener = TcpListener::listen_loopback(0, 16);
  std::vector<int> clients;
  for (int i = 0; i < 6; ++i) clients.push_back(connect_to(listener.port()));
  std::vector<std::uint16_t> dropped;
  FirstBytesWait waiting(listener, 100, 60s,
                         {.admit = [](const TcpConnection&) { return true; },
                          .dropped =
                              [&](const TcpConnection& gone, FirstBytesWait::Drop why) {
                                EXPECT_EQ(why, FirstBytesWait::Drop::crowded_out);
                                dropped.push_back(gone.peer().port);
                              },
                          .wake_at = [] { return FirstBytesWait::Clock::now() + 200ms; }});
  // Room for three more descriptors only: the limit lies above the third
  // number not in use.
  int free_numbers = 0;
  int limit = 0;
  while (free_numbers < 3) {
    if (::fcntl(limit, F_GETFD) < 0 && errno == EBADF) ++free_numbers;
    ++limit;
  }
  rlimit before{};
  ::getrlimit(RLIMIT_NOFILE, &before);
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(limit);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const std::optional<TcpConnection> none = waiting.next();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_FALSE(none);
  EXPECT_EQ(waiting.held(), 3u);
  // The three that connected first went, in that order.
  auto client_port = [](int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
  };
  EXPECT_EQ(dropped, (std::vector<std::uint16_t>{client_port(clients[0]), client_port(clients[1]), client_port(clients[2])}));
  // A held one that speaks is given back.
  ASSERT_EQ(::send(clients[4], "x", 1, MSG_NOSIGNAL), 1);
  const std::optional<TcpConnection> ready = waiting.next();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->peer().port, client_port(clients[4]));
  for (const int fd : clients) ::close(fd);
}

}  // namespace
}  // namespace folio::platform
