#include "platform/loopback_server.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include "text/files.h"

namespace folio::platform {

namespace {

[[noreturn]] void throw_errno(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

// The address is already in network byte order and is copied as it is; the port alone is
// converted.
sockaddr_in to_sockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = endpoint.address;
  a.sin_port = htons(endpoint.port);
  return a;
}

Ipv4Endpoint from_sockaddr(const sockaddr_in& a) { return {a.sin_addr.s_addr, ntohs(a.sin_port)}; }

// Failures of accept(2) that belong to one queued connection, which the
// manual page says to treat like EAGAIN.
bool is_connection_failure(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM:  // refused by a firewall rule
      return true;
    default:
      return false;
  }
}

// Failures of accept(2) that say the process or the system is out of
// descriptors or memory for now: letting a connection go may cure them.
bool is_resource_shortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

bool owner_can_be_told(std::uint64_t inode) { return inode != 0; }

std::string Ipv4Endpoint::address_text() const {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// ---- TcpConnection

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : fd_(other.fd_), local_(other.local_), peer_(other.peer_) {
  // With -1 left behind, the moved-from object's destructor does not close the descriptor that now
  // belongs here.
  other.fd_ = -1;
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  // Without this test a self-assignment would close the very descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    local_ = other.local_;
    peer_ = other.peer_;
    other.fd_ = -1;
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::string TcpConnection::receive_once(std::size_t max_bytes, std::chrono::milliseconds timeout) {
  // One deadline covers all rounds, so interruptions and empty wake-ups do not stretch the
  // timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // A negative timeout would make poll wait without limit. A deadline that has passed therefore
    // counts as 0, which gives one last look without waiting.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "poll");
    }
    if (ready == 0) throw_errno(ETIMEDOUT, "recv");
    std::string buffer(max_bytes, '\0');
    // poll may report data that is no longer there at the receive. MSG_DONTWAIT turns that into
    // EAGAIN and another round under the same deadline, instead of a wait beyond it.
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw_errno(errno, "recv");
    }
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }
}

void TcpConnection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes; what it took is cut off the front and the rest goes in
    // the next round.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "send");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// ---- TcpListener

TcpListener TcpListener::listen_loopback(std::uint16_t port, int backlog) {
  // Non-blocking, so that a connection gone between poll(2) and accept(2)
  // never leaves the caller waiting.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw_errno(errno, "socket");
  // The listener owns the descriptor from here on, so each throw below closes it.
  TcpListener listener(fd, port);
  // The option has to be set before bind, which is the call that consults it.
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) throw_errno(errno, "setsockopt");
  sockaddr_in a = to_sockaddr({htonl(INADDR_LOOPBACK), port});
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw_errno(errno, "bind");
  if (::listen(fd, backlog) != 0) throw_errno(errno, "listen");
  // For port 0 the kernel has chosen the number, and getsockname is how it becomes known.
  socklen_t size = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) throw_errno(errno, "getsockname");
  listener.port_ = ntohs(a.sin_port);
  return listener;
}

TcpListener::TcpListener(TcpListener&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }

TcpListener::~TcpListener() { close(); }

void TcpListener::shut_down() {
  // On Linux this makes a waiting poll return, and the accept4 that follows fails with EINVAL,
  // which try_accept throws.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpListener::close() {
  if (fd_ >= 0) ::close(fd_);
  // The -1 makes a second call, such as the destructor's after an explicit close(), do nothing.
  fd_ = -1;
}

TcpConnection TcpListener::accept() {
  for (;;) {
    // The queue is tried before any waiting; the socket is non-blocking, so an empty queue comes
    // back as none and leads to the poll.
    if (std::optional<TcpConnection> connection = try_accept()) return std::move(*connection);
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) throw_errno(errno, "poll");
  }
}

std::optional<TcpConnection> TcpListener::try_accept(bool* short_of_descriptors) {
  if (short_of_descriptors) *short_of_descriptors = false;
  for (;;) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // Close-on-exec is set in the same step as the accept, so a program started by another thread
    // cannot inherit the descriptor in between. The listener's non-blocking mode does not pass to
    // the new socket on Linux.
    const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      if (is_connection_failure(errno)) continue;
      // Without the out parameter, as when accept() calls, a shortage falls through to the throw.
      if (short_of_descriptors && is_resource_shortage(errno)) {
        *short_of_descriptors = true;
        return std::nullopt;
      }
      throw_errno(errno, "accept");
    }
    sockaddr_in local{};
    size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
      // Kept before close, which may change errno.
      const int error = errno;
      ::close(fd);
      // The peer may have gone since the accept. That concerns this connection alone, so the next
      // one in the queue is tried.
      if (is_connection_failure(error) || error == ENOTCONN) continue;
      throw_errno(error, "getsockname");
    }
    return TcpConnection(fd, from_sockaddr(local), from_sockaddr(peer));
  }
}

// ---- FirstBytesWait

FirstBytesWait::FirstBytesWait(TcpListener& listener, std::size_t capacity, std::chrono::milliseconds timeout,
                               Hooks hooks)
    : listener_(listener), capacity_(std::max<std::size_t>(capacity, 1)), timeout_(timeout), hooks_(std::move(hooks)) {
  // A capacity of 0 has been raised to 1 above, so there is always a place for a connection to
  // wait in.
  held_.reserve(capacity_);
}

bool FirstBytesWait::crowd_out_oldest() {
  // held_ is in accept order, so the first entry that is not readable has waited longest.
  const auto oldest = std::find_if(held_.begin(), held_.end(), [](const Held& h) { return !h.readable; });
  if (oldest == held_.end()) return false;
  // Taken out of held_ before the hook runs, so held() no longer counts it there. The descriptor
  // is still open during the hook and closes when this function returns.
  const TcpConnection gone = std::move(oldest->connection);
  held_.erase(oldest);
  hooks_.dropped(gone, Drop::crowded_out);
  return true;
}

void FirstBytesWait::accept_queued(Clock::time_point now) {
  // At most one round of the capacity, so a flood cannot keep the waiting
  // connections from being looked at.
  for (std::size_t taken = 0; taken < capacity_; ++taken) {
    if (held_.size() >= capacity_ && std::all_of(held_.begin(), held_.end(), [](const Held& h) { return h.readable; })) {
      return;  // every place holds a request: the rest waits in the queue
    }
    bool short_of_descriptors = false;
    std::optional<TcpConnection> fresh = listener_.try_accept(&short_of_descriptors);
    if (short_of_descriptors) {
      // accept(2) fails so also with nobody queued: then nobody needs room.
      pollfd queued{listener_.fd(), POLLIN, 0};
      if (::poll(&queued, 1, 0) <= 0 || (queued.revents & POLLIN) == 0) return;
      // Dropping a connection has freed a descriptor, so the accept is tried again; the retry
      // counts toward this round's limit.
      if (crowd_out_oldest()) continue;
      // All held connections are readable, or none is held, so nothing can be let go. The queued
      // connection keeps the listener readable, and without a pause of 100 ms next() could spin
      // between poll and a failing accept.
      accept_rests_until_ = now + std::chrono::milliseconds(100);
      return;
    }
    if (!fresh) return;
    if (!hooks_.admit(*fresh)) continue;
    // Room is made after admit has agreed, so a refused connection displaces nobody. The check at
    // the top of the round ensures that a silent one exists: with capacity 2, one readable and one
    // silent, the silent one goes and the new one is appended.
    if (held_.size() >= capacity_) crowd_out_oldest();
    held_.push_back({std::move(*fresh), now + timeout_, false});
  }
}

std::optional<TcpConnection> FirstBytesWait::next() {
  std::vector<pollfd> fds;
  for (;;) {
    const std::optional<Clock::time_point> wake = hooks_.wake_at ? hooks_.wake_at() : std::nullopt;
    Clock::time_point now = Clock::now();
    if (accept_rests_until_ && now >= *accept_rests_until_) accept_rests_until_.reset();
    const bool listening = !accept_rests_until_;
    bool any_readable = false;
    std::optional<Clock::time_point> until = wake;
    // Moves `until` to the earliest of the wake time, the deadlines of silent connections and the
    // end of the accepting pause. If it stays empty, poll waits without limit.
    auto sooner = [&until](Clock::time_point t) { until = until ? std::min(*until, t) : t; };
    fds.clear();
    // The listener is entry 0 and held_[i] is entry i + 1. Even with no events asked for, poll
    // reports hang-ups and errors, so shut_down() is noticed while accepting rests.
    fds.push_back({listener_.fd(), static_cast<short>(listening ? POLLIN : 0), 0});
    for (const Held& h : held_) {
      any_readable = any_readable || h.readable;
      fds.push_back({h.connection.fd(), static_cast<short>(h.readable ? 0 : POLLIN), 0});
      if (!h.readable) sooner(h.deadline);
    }
    if (accept_rests_until_) sooner(*accept_rests_until_);
    int timeout = -1;
    // A connection is ready to be served already. The poll then only looks, which still lets
    // queued connections in and marks others readable before one is given back.
    if (any_readable) {
      timeout = 0;
    } else if (until) {
      // Rounded up, because 0.4 ms cut down to 0 would make the loop spin until the deadline; it
      // becomes 1. A time already past becomes 0, and the limit of 24 hours, 86400000 ms, fits an
      // int.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "poll");
    }
    now = Clock::now();
    // This has to come before accept_queued, which erases and appends entries, after which fds[i +
    // 1] would no longer belong to held_[i]. Hang-ups and errors count as readable too, so the
    // receive that follows meets them.
    for (std::size_t i = 0; i < held_.size(); ++i) {
      if (fds[i + 1].revents != 0) held_[i].readable = true;
    }
    if (fds[0].revents != 0) accept_queued(now);
    // A connection whose bytes have come is served however late; one that
    // is still silent at its deadline goes.
    for (auto h = held_.begin(); h != held_.end();) {
      if (h->readable || h->deadline > now) {
        ++h;
        continue;
      }
      // Moved out first, since the hook needs the connection after its entry has been erased.
      const TcpConnection gone = std::move(h->connection);
      h = held_.erase(h);
      hooks_.dropped(gone, Drop::timed_out);
    }
    const auto first = std::find_if(held_.begin(), held_.end(), [](const Held& h) { return h.readable; });
    if (first != held_.end()) {
      TcpConnection ready = std::move(first->connection);
      held_.erase(first);
      return ready;
    }
    // Tested last, so a ready connection goes before a wake time that has come. Otherwise the next
    // round asks wake_at again.
    if (wake && now >= *wake) return std::nullopt;
  }
}

// ---- SocketOwnerLookup

SocketOwnerLookup::SocketOwnerLookup() {
  netlink_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  // If the socket is refused, netlink_ stays -1 and owner_of reads /proc at each call.
  if (netlink_ >= 0) {
    // The kernel answers at once; the bound only guards against a kernel
    // that never does.
    timeval limit{1, 0};
    ::setsockopt(netlink_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
}

SocketOwnerLookup::~SocketOwnerLookup() {
  if (netlink_ >= 0) ::close(netlink_);
}

std::optional<uid_t> SocketOwnerLookup::owner_of(const Ipv4Endpoint& local, const Ipv4Endpoint& remote) {
  bool answered = false;
  if (netlink_ >= 0) {
    const std::optional<uid_t> owner = ask_kernel(local, remote, answered);
    // An answer without an owner is final as well: there is no such socket, or its owner cannot be
    // told. Only an unanswered question goes on to /proc.
    if (answered) return owner;
  }
  try {
    return owner_in_proc_net_tcp(text::read_file("/proc/net/tcp"), local, remote);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<uid_t> SocketOwnerLookup::ask_kernel(const Ipv4Endpoint& local, const Ipv4Endpoint& remote,
                                                   bool& answered) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  // A new number for each question lets a late answer to an earlier one be recognised and passed
  // over.
  message.header.nlmsg_seq = ++sequence_;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The socket is described from its own side. For a client at port 50000 connected to port 8080,
  // `local` is the client's end, so the source port is 50000 and the destination port 8080.
  message.request.id.idiag_sport = htons(local.port);
  message.request.id.idiag_dport = htons(remote.port);
  message.request.id.idiag_src[0] = local.address;
  message.request.id.idiag_dst[0] = remote.address;
  // No cookie is known, so the socket is matched by its addresses and ports.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(netlink_, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The receive limit of one second ends here too, as EAGAIN. `answered` is still false, so
      // owner_of turns to /proc.
      return std::nullopt;
    }
    const SockDiagAnswer answer =
        read_sock_diag_answer(std::string_view(buffer, static_cast<std::size_t>(n)), message.header.nlmsg_seq);
    if (!answer.answers) continue;
    answered = answer.told;
    return answer.owner;
  }
}

SockDiagAnswer read_sock_diag_answer(std::string_view datagram, std::uint32_t sequence) {
  // The headers are copied out: the bytes need not be aligned for them.
  std::size_t at = 0;
  while (datagram.size() - at >= sizeof(nlmsghdr)) {
    nlmsghdr header{};
    std::memcpy(&header, datagram.data() + at, sizeof header);
    // A length shorter than its own header would wrap the payload size, and one beyond the
    // remaining bytes would claim data that did not arrive. Either ends the reading.
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > datagram.size() - at) break;
    const std::string_view payload = datagram.substr(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
    // Messages start at multiples of 4, but the last may come without padding. A length of 37
    // advances 40, or 37 when nothing follows, so `at` never passes the end and the subtraction in
    // the loop condition cannot wrap.
    at += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size() - at);
    // Answers to an earlier question that timed out are passed over.
    if (header.nlmsg_seq != sequence) continue;
    if (header.nlmsg_type == NLMSG_ERROR) {
      nlmsgerr error{};
      // Too short to hold an error number: `told` stays false, which sends owner_of to /proc.
      if (payload.size() < sizeof error) return {.answers = true};
      std::memcpy(&error, payload.data(), sizeof error);
      // No such socket is an answer; being refused the question is not.
      return {.answers = true, .told = error.error == -ENOENT};
    }
    if (header.nlmsg_type == NLMSG_DONE) return {.answers = true, .told = true};
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && payload.size() >= sizeof(inet_diag_msg)) {
      inet_diag_msg found{};
      std::memcpy(&found, payload.data(), sizeof found);
      SockDiagAnswer answer{.answers = true, .told = true};
      // With inode 0 the answer remains told but carries no owner, so /proc is not asked about it
      // again.
      if (owner_can_be_told(found.idiag_inode)) answer.owner = static_cast<uid_t>(found.idiag_uid);
      return answer;
    }
  }
  // Nothing here was for this question, so ask_kernel receives the next datagram.
  return {};
}

std::optional<uid_t> owner_in_proc_net_tcp(std::string_view table, const Ipv4Endpoint& local,
                                           const Ipv4Endpoint& remote) {
  // "%08X:%04X" of the address as the kernel holds it and of the port.
  auto parse_endpoint = [](std::string_view text, Ipv4Endpoint& out) {
    if (text.size() != 13 || text[8] != ':') return false;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    // Parsing stops at the first character that is not a hex digit, so an end pointer short of the
    // field marks a malformed one.
    if (std::from_chars(text.data(), text.data() + 8, address, 16).ptr != text.data() + 8) return false;
    if (std::from_chars(text.data() + 9, text.data() + 13, port, 16).ptr != text.data() + 13) return false;
    out = {address, port};
    return true;
  };
  std::size_t start = 0;
  bool header = true;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    // The last line may lack a newline; `start` then moves past the end and the loop stops after
    // it.
    if (end == std::string_view::npos) end = table.size();
    const std::string_view line = table.substr(start, end - start);
    start = end + 1;
    if (header) {
      header = false;
      continue;
    }
    // Words are split at runs of spaces. Counted from 0, field 1 is the socket's own end, 2 its
    // peer, 3 the state, 7 the uid and 9 the inode; later fields are not collected.
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size() && fields.size() < 10) {
      const std::size_t word = line.find_first_not_of(' ', pos);
      if (word == std::string_view::npos) break;
      // At the last word find gives npos, which min brings back to the line's length.
      const std::size_t word_end = std::min(line.find(' ', word), line.size());
      fields.push_back(line.substr(word, word_end - word));
      pos = word_end;
    }
    // Short or unreadable lines before the match are passed over; once the matching line is found,
    // its content decides the result and the search ends.
    if (fields.size() < 10) continue;
    Ipv4Endpoint own;
    Ipv4Endpoint other;
    if (!parse_endpoint(fields[1], own) || !parse_endpoint(fields[2], other)) continue;
    // /proc prints the address as the 32-bit number the kernel keeps in
    // network byte order, read in this machine's order.
    if (own.address != local.address || own.port != local.port || other.address != remote.address ||
        other.port != remote.port) {
      continue;
    }
    // Each field whole, or the line tells nothing.
    auto number = [](std::string_view field, auto& out, int base) {
      const auto parsed = std::from_chars(field.data(), field.data() + field.size(), out, base);
      return parsed.ec == std::errc() && parsed.ptr == field.data() + field.size();
    };
    unsigned state = 0;
    uid_t uid = 0;
    std::uint64_t inode = 0;
    if (!number(fields[3], state, 16) || !number(fields[7], uid, 10) || !number(fields[9], inode, 10)) {
      return std::nullopt;
    }
    // The same rule as for the netlink answer, so both ways agree on a socket that its program has
    // closed.
    if (!owner_can_be_told(inode)) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

}  // namespace folio::platform
