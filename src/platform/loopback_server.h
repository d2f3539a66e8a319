// A TCP server on the IPv4 loopback address: the listening socket, accepted
// connections, and the look-up of which user owns the other end of a
// connection.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio::platform {

// An IPv4 address and port as the socket calls give them.
struct Ipv4Endpoint {
  std::uint32_t address = 0;  // network byte order
  std::uint16_t port = 0;     // host byte order
  // The dotted form, e.g. "127.0.0.1".
  std::string address_text() const;
};

// One accepted connection; closed by the destructor.
class TcpConnection {
 public:
  TcpConnection(int fd, Ipv4Endpoint local, Ipv4Endpoint peer) : fd_(fd), local_(local), peer_(peer) {}
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  ~TcpConnection();

  int fd() const { return fd_; }
  // This end's address and the other end's.
  const Ipv4Endpoint& local() const { return local_; }
  const Ipv4Endpoint& peer() const { return peer_; }

  // One receive of at most `max_bytes`; empty when the peer has closed its
  // sending side. When nothing came within `timeout` it throws
  // std::system_error with ETIMEDOUT; other failures (a reset peer) throw
  // std::system_error with the system's code.
  std::string receive_once(std::size_t max_bytes, std::chrono::milliseconds timeout);
  // Sends every byte; a peer that has gone away raises std::system_error
  // (EPIPE, ECONNRESET), never SIGPIPE.
  void send_all(std::string_view bytes);

 private:
  int fd_;
  Ipv4Endpoint local_;
  Ipv4Endpoint peer_;
};

// A listening socket on 127.0.0.1; closed by close() or the destructor.
// Its descriptors are close-on-exec, so started programs never hold them.
class TcpListener {
 public:
  // Binds 127.0.0.1:`port` (0: a free port) with SO_REUSEADDR, so that a
  // restarted program binds at once although connections of the former one
  // linger in TIME_WAIT, and listens. Throws std::system_error.
  static TcpListener listen_loopback(std::uint16_t port, int backlog);

  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&&) = delete;
  TcpListener(const TcpListener&) = delete;
  ~TcpListener();

  std::uint16_t port() const { return port_; }
  // Waits for the next connection. Failures that belong to one connection
  // which went away while queued (ECONNABORTED, EPROTO and the other network
  // errors that accept(2) lists) and EINTR are passed over; any other
  // failure throws std::system_error.
  TcpConnection accept();
  // The next queued connection, or none when none is queued; fails as
  // accept() does, except that with `short_of_descriptors` given, running
  // out of descriptors or memory sets it and gives none instead.
  std::optional<TcpConnection> try_accept(bool* short_of_descriptors = nullptr);
  int fd() const { return fd_; }
  // Wakes a waiting accept() or FirstBytesWait::next(), which then throws;
  // the socket stays open until close(). Safe to call from another thread
  // while they wait.
  void shut_down();
  void close();

 private:
  TcpListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  std::uint16_t port_;
};

// Connections of a listener that wait for their first bytes, all at once and
// each until its own deadline, so that a client which says nothing holds only
// its own place. At most `capacity` are held; when a new connection finds
// them all taken, the one that has waited longest without sending makes room
// (and when the process runs out of descriptors, it does too). The next
// connection to serve is the one accepted first among those whose first
// bytes, or end, have come.
class FirstBytesWait {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Drop { timed_out, crowded_out };
  struct Hooks {
    // A fresh connection: false closes it at once.
    std::function<bool(const TcpConnection&)> admit;
    // A held connection that leaves without having sent anything.
    std::function<void(const TcpConnection&, Drop why)> dropped;
    // Optional: when next() returns with none though nothing is ready; asked
    // anew whenever next() is about to wait.
    std::function<std::optional<Clock::time_point>()> wake_at;
  };

  FirstBytesWait(TcpListener& listener, std::size_t capacity, std::chrono::milliseconds timeout, Hooks hooks);

  // Takes what the listener has queued and waits until a held connection
  // can be read, which it gives back; none when the hooks' wake time comes
  // first. A failure of the listener (also after its shut_down()) throws
  // std::system_error.
  std::optional<TcpConnection> next();
  std::size_t held() const { return held_.size(); }

 private:
  struct Held {
    TcpConnection connection;
    Clock::time_point deadline;
    bool readable = false;
  };
  void accept_queued(Clock::time_point now);
  // Drops the oldest held connection that has not sent; false when all have.
  bool crowd_out_oldest();

  TcpListener& listener_;
  std::size_t capacity_;
  std::chrono::milliseconds timeout_;
  Hooks hooks_;
  std::vector<Held> held_;  // in accept order
  // Accepting rests until then after the process ran out of descriptors
  // with nothing to let go.
  std::optional<Clock::time_point> accept_rests_until_;
};

// Whether the owner the kernel names for a TCP socket with inode `inode` is
// the user whose program holds it. A socket that some process still holds
// is tied to a file, so it has an inode, and the kernel names the user who
// made it, whatever the socket's TCP state: a client that has shut down its
// sending side after its request (FIN_WAIT1, FIN_WAIT2, or CLOSING and
// LAST_ACK once the other end closes too) and waits for the reply is as much
// its user's as one that keeps both sides open. A socket that its program has
// closed lives on orphaned, and then in TIME_WAIT, with inode 0: no process
// holds it, and the uid the kernel gives for it (root, or on some kernels the
// user who made it) tells nothing of who may act through it now.
bool owner_can_be_told(std::uint64_t inode);

// Finds the user that owns a TCP socket of this machine. Keeps one
// NETLINK_SOCK_DIAG socket open; where the kernel refuses that, reads
// /proc/net/tcp instead.
class SocketOwnerLookup {
 public:
  SocketOwnerLookup();
  ~SocketOwnerLookup();
  SocketOwnerLookup(const SocketOwnerLookup&) = delete;
  SocketOwnerLookup& operator=(const SocketOwnerLookup&) = delete;

  // The owner of the socket whose own address is `local` and whose peer is
  // `remote`. Empty when it cannot be told: no socket matches, or the one
  // that does has no owner that can be told (owner_can_be_told), as when
  // its program has closed it already; also when neither the kernel nor
  // /proc answers.
  std::optional<uid_t> owner_of(const Ipv4Endpoint& local, const Ipv4Endpoint& remote);

 private:
  std::optional<uid_t> ask_kernel(const Ipv4Endpoint& local, const Ipv4Endpoint& remote, bool& answered);
  int netlink_ = -1;
  unsigned sequence_ = 0;
};

// The owner of that socket as one text in the format of /proc/net/tcp tells
// it; empty when no line matches or the matching socket's owner cannot be
// told (owner_can_be_told).
std::optional<uid_t> owner_in_proc_net_tcp(std::string_view table, const Ipv4Endpoint& local,
                                           const Ipv4Endpoint& remote);

// What one datagram of NETLINK_SOCK_DIAG says to the question numbered
// `sequence` about one socket (an inet_diag_req_v2 that names both ends).
struct SockDiagAnswer {
  // The datagram answers that question (answers to others are passed over).
  bool answers = false;
  // The kernel told whether the socket exists (no such socket counts);
  // false when it refused the question, which /proc may answer instead.
  bool told = false;
  // The owner, when the socket exists and its owner can be told.
  std::optional<uid_t> owner;
};
SockDiagAnswer read_sock_diag_answer(std::string_view datagram, std::uint32_t sequence);

}  // namespace folio::platform
