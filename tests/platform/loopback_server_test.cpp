#include "platform/loopback_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <thread>

#include "support/waits.h"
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

// TCP states as the kernel numbers them.
enum TcpState : unsigned {
  kEstablished = 1,
  kSynSent = 2,
  kSynRecv = 3,
  kFinWait1 = 4,
  kFinWait2 = 5,
  kTimeWait = 6,
  kClose = 7,
  kCloseWait = 8,
  kLastAck = 9,
  kListen = 10,
  kClosing = 11,
  kNewSynRecv = 12,
};

// One answer of the kernel about a socket, and the owner it tells.
struct KernelAnswer {
  const char* what;
  unsigned state;
  std::uint32_t uid;
  std::uint64_t inode;
  std::optional<uid_t> owner;
};

// A socket that some process holds has an inode, and the kernel names its
// maker, in whatever state the socket is: a client that shut down its sending
// side after its request and waits for the reply is its user's. A socket that
// its program has closed lives on orphaned: the kernel then says inode 0, and
// uid 0 (or on some kernels its maker), which must not read as anyone's.
const KernelAnswer kAnswers[] = {
    {"open, of a user", kEstablished, 1000, 4711, 1000u},
    {"open, of root", kEstablished, 0, 4711, 0u},
    {"peer closed, still held", kCloseWait, 1000, 4711, 1000u},
    // Half-closed by its program, which still holds it for the reply.
    {"FIN_WAIT1 with an inode", kFinWait1, 1000, 4711, 1000u},
    {"FIN_WAIT2 with an inode", kFinWait2, 1000, 4711, 1000u},
    {"FIN_WAIT2 with an inode, of root", kFinWait2, 0, 4711, 0u},
    // Both ends closed their sending sides, the client's still held.
    {"CLOSING with an inode", kClosing, 1000, 4711, 1000u},
    {"LAST_ACK with an inode", kLastAck, 1000, 4711, 1000u},
    // Whatever else the state, a socket held is its maker's.
    {"CLOSE, still held", kClose, 1000, 4711, 1000u},
    {"SYN_SENT", kSynSent, 1000, 4711, 1000u},
    {"LISTEN", kListen, 1000, 4711, 1000u},
    // Closed by its program: nobody's.
    {"orphaned in FIN_WAIT2", kFinWait2, 0, 0, std::nullopt},
    {"orphaned in FIN_WAIT1", kFinWait1, 0, 0, std::nullopt},
    // Before its close is acknowledged, some kernels name the user who made
    // it: still no process holds it.
    {"orphaned in FIN_WAIT1 named by its maker", kFinWait1, 1000, 0, std::nullopt},
    {"orphaned in FIN_WAIT2 named by its maker", kFinWait2, 1000, 0, std::nullopt},
    {"orphaned in CLOSING", kClosing, 0, 0, std::nullopt},
    {"orphaned in CLOSING named by its maker", kClosing, 1000, 0, std::nullopt},
    {"orphaned in LAST_ACK", kLastAck, 0, 0, std::nullopt},
    {"orphaned in LAST_ACK named by its maker", kLastAck, 1000, 0, std::nullopt},
    {"gone, in TIME_WAIT", kTimeWait, 0, 0, std::nullopt},
    {"NEW_SYN_RECV", kNewSynRecv, 0, 0, std::nullopt},
    // An open state with no inode has no process behind it either.
    {"ESTABLISHED without an inode", kEstablished, 1000, 0, std::nullopt},
    {"CLOSE_WAIT without an inode", kCloseWait, 1000, 0, std::nullopt},
};

void PrintTo(const KernelAnswer& answer, std::ostream* out) { *out << answer.what; }

std::string answer_name(const ::testing::TestParamInfo<KernelAnswer>& info) {
  std::string name = info.param.what;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A datagram of NETLINK_SOCK_DIAG: messages laid one after the other, each
// aligned as the kernel aligns them.
class Datagram {
 public:
  template <typename Payload>
  Datagram& add(std::uint16_t type, std::uint32_t sequence, const Payload& payload) {
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(sizeof payload);
    header.nlmsg_type = type;
    header.nlmsg_seq = sequence;
    bytes_.append(reinterpret_cast<const char*>(&header), sizeof header);
    bytes_.append(reinterpret_cast<const char*>(&payload), sizeof payload);
    bytes_.resize(NLMSG_ALIGN(bytes_.size()), '\0');
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

inet_diag_msg diag_message(unsigned state, std::uint32_t uid, std::uint64_t inode) {
  inet_diag_msg found{};
  found.idiag_family = AF_INET;
  found.idiag_state = static_cast<std::uint8_t>(state);
  found.idiag_uid = uid;
  found.idiag_inode = static_cast<std::uint32_t>(inode);
  return found;
}

class KernelAnswers : public ::testing::TestWithParam<KernelAnswer> {};

TEST_P(KernelAnswers, TheNetlinkAnswerTellsAnOwnerOnlyForASocketAProcessHolds) {
  const KernelAnswer& a = GetParam();
  Datagram datagram;
  datagram.add(SOCK_DIAG_BY_FAMILY, 7, diag_message(a.state, a.uid, a.inode));
  const SockDiagAnswer answer = read_sock_diag_answer(datagram.bytes(), 7);
  EXPECT_TRUE(answer.answers);
  EXPECT_TRUE(answer.told);
  EXPECT_EQ(answer.owner, a.owner);
  EXPECT_EQ(owner_can_be_told(a.inode), a.owner.has_value());
}

TEST_P(KernelAnswers, ProcNetTcpTellsTheSameOwner) {
  const KernelAnswer& a = GetParam();
  char line[256];
  std::snprintf(line, sizeof line,
                "   0: 0100007F:9C40 0100007F:04C0 %02X 00000000:00000000 00:00000000 00000000 %5u        0 %llu 1 "
                "0000000000000000 20 4 30 10 -1\n",
                a.state, a.uid, static_cast<unsigned long long>(a.inode));
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n" +
      std::string(line);
  EXPECT_EQ(owner_in_proc_net_tcp(table, loopback(40000), loopback(1216)), a.owner) << table;
}

INSTANTIATE_TEST_SUITE_P(States, KernelAnswers, ::testing::ValuesIn(kAnswers), answer_name);

TEST(SockDiagAnswer, OnlyTheAnswerToTheQuestionAskedCounts) {
  // An answer to an earlier question, then the one asked: the second tells.
  Datagram both;
  both.add(SOCK_DIAG_BY_FAMILY, 6, diag_message(kEstablished, 0, 1)).add(SOCK_DIAG_BY_FAMILY, 7, diag_message(kEstablished, 1000, 2));
  EXPECT_EQ(read_sock_diag_answer(both.bytes(), 7).owner, 1000u);
  Datagram earlier;
  earlier.add(SOCK_DIAG_BY_FAMILY, 6, diag_message(kEstablished, 0, 1));
  EXPECT_FALSE(read_sock_diag_answer(earlier.bytes(), 7).answers);

  // No such socket is an answer without an owner; a refused question is
  // no answer at all (/proc is read instead).
  nlmsgerr no_socket{};
  no_socket.error = -ENOENT;
  Datagram missing;
  missing.add(NLMSG_ERROR, 7, no_socket);
  const SockDiagAnswer none = read_sock_diag_answer(missing.bytes(), 7);
  EXPECT_TRUE(none.answers && none.told);
  EXPECT_EQ(none.owner, std::nullopt);
  nlmsgerr refused{};
  refused.error = -EPERM;
  Datagram denied;
  denied.add(NLMSG_ERROR, 7, refused);
  const SockDiagAnswer no_answer = read_sock_diag_answer(denied.bytes(), 7);
  EXPECT_TRUE(no_answer.answers);
  EXPECT_FALSE(no_answer.told);

  // Cut or empty datagrams tell nothing.
  Datagram whole;
  whole.add(SOCK_DIAG_BY_FAMILY, 7, diag_message(kEstablished, 1000, 2));
  EXPECT_FALSE(read_sock_diag_answer(whole.bytes().substr(0, whole.bytes().size() - 8), 7).answers);
  EXPECT_FALSE(read_sock_diag_answer("", 7).answers);
  EXPECT_FALSE(read_sock_diag_answer(std::string(3, 'x'), 7).answers);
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
  // A client end that its program has closed has no owner that can be told
  // any more: the kernel names root for it.
  ::close(client);
  EXPECT_EQ(connection.receive_once(16, folio::testing::wait_limit()), "");
  EXPECT_EQ(lookup.owner_of(connection.peer(), connection.local()), std::nullopt);
  EXPECT_EQ(owner_in_proc_net_tcp(text::read_file("/proc/net/tcp"), connection.peer(), connection.local()),
            std::nullopt);
  // No socket at all: no owner.
  EXPECT_EQ(lookup.owner_of(loopback(1), loopback(2)), std::nullopt);
}

// A client that has shut its sending side (FIN_WAIT2) but still holds its
// socket for the reply is its user's, as an open one is; once it closes, the
// orphaned end is nobody's.
TEST(SocketOwner, AClientThatShutItsSendingSideIsStillItsUsers) {
  auto listener = TcpListener::listen_loopback(0, 4);
  const int client = connect_to(listener.port());
  TcpConnection connection = listener.accept();
  SocketOwnerLookup lookup;
  EXPECT_EQ(lookup.owner_of(connection.peer(), connection.local()), ::geteuid());
  ::shutdown(client, SHUT_WR);
  EXPECT_EQ(connection.receive_once(16, folio::testing::wait_limit()), "");
  EXPECT_EQ(lookup.owner_of(connection.peer(), connection.local()), ::geteuid());
  EXPECT_EQ(owner_in_proc_net_tcp(text::read_file("/proc/net/tcp"), connection.peer(), connection.local()), ::geteuid());
  // The close orphans the socket at once.
  ::close(client);
  EXPECT_EQ(lookup.owner_of(connection.peer(), connection.local()), std::nullopt);
  EXPECT_EQ(owner_in_proc_net_tcp(text::read_file("/proc/net/tcp"), connection.peer(), connection.local()),
            std::nullopt);
}

TEST(TcpConnectionTest, ReceiveTimesOutAndSendToAGonePeerRaisesInsteadOfASignal) {
  auto listener = TcpListener::listen_loopback(0, 4);
  const int client = connect_to(listener.port());
  TcpConnection connection = listener.accept();
  try {
    // Nothing comes from the client in this spell.
    connection.receive_once(16, folio::testing::quiet_spell(100ms));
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
  // No connection reaches its time-out while the test runs.
  FirstBytesWait waiting(listener, 100, folio::testing::wait_limit(),
                         {.admit = [](const TcpConnection&) { return true; },
                          .dropped =
                              [&](const TcpConnection& gone, FirstBytesWait::Drop why) {
                                EXPECT_EQ(why, FirstBytesWait::Drop::crowded_out);
                                dropped.push_back(gone.peer().port);
                              },
                          .wake_at = [] { return FirstBytesWait::Clock::now() + folio::testing::quiet_spell(200ms); }});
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
