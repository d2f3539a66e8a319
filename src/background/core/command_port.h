// The command port: a TCP listener on 127.0.0.1 that takes one request per
// connection from the programs of the user who runs folioware (a second start
// of the program among them) and answers it.
//
// The requests and replies are fixed texts: "show_window" ("Show window
// success!"), "stop" ("Tomewarden stopped.") and "open_book.Open…>NAME"
// ("Book opened."); anything else gets no reply. One request is carried out
// at a time and its connection closed after it. Connections wait for their
// first bytes side by side, so a client that sends nothing never holds up the
// ones behind it: of the connections whose request has come, the one that
// connected first is served first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/loopback_server.h"

namespace folio::background {

inline constexpr std::uint16_t kCommandPort = 1216;
// A request is what one receive of at most this many bytes returns.
inline constexpr std::size_t kRequestLimit = 1024;

enum class SocketCommand { show_window, stop, open_book, none };

struct SocketRequest {
  SocketCommand command = SocketCommand::none;
  // For open_book: everything after the ">", unchanged (may be empty).
  std::string book_name;
};

// Matches a decoded request against the commands in their order: exact
// "show_window", exact "stop", then a text that begins with "open_book.Open"
// and holds exactly one ">". Case-sensitive; nothing is stripped.
SocketRequest parse_socket_request(std::string_view text);

// A peer as the log writes it: ('127.0.0.1', 50123).
std::string peer_text(const platform::Ipv4Endpoint& peer);

// What the commands do. Each runs on the port's thread.
struct CommandPortActions {
  // Hands the showing of the main window to the UI thread and returns.
  std::function<void()> show_window;
  // Called after the "stop" reply has been sent: has the main window
  // destroyed. The port then closes and ends.
  std::function<void()> stop;
  // Shows the notice and opens the book; returns once the opening attempt
  // (and any box it raised) is over.
  std::function<void(const std::string& book_name)> open_book;
  // The port cannot run (its address is taken, or the system failed it):
  // hands the error box to the UI thread.
  std::function<void()> report_failure;
};

// Why a connection was refused, as its log line ends.
// Its other end belongs to another user.
inline constexpr std::string_view kAnotherUsersConnection = "連線不屬於執行萬卷匣的使用者";
// The kernel does not tell whose it is: the client has closed it already (or
// the connection is gone).
inline constexpr std::string_view kConnectionOwnerUntold = "無法得知連線屬於哪個使用者";

// The log of connections refused for one reason: at most one line a second,
// so that they cannot grow the log without limit. The first refusal after a
// quiet second is written with its peer; those that follow within the second
// are counted, and the count is written once the second is over (or when the
// port ends).
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{1};

  // `reason` ends each line; `write` takes each line, by default the
  // program's log.
  explicit RefusalLog(std::string_view reason, std::function<void(std::string_view)> write = {});
  // A connection from `peer` refused at `now`.
  void refused(const std::string& peer, Clock::time_point now);
  // Writes the count of refusals not shown once their second is over.
  void flush(Clock::time_point now);
  // Writes the count of refusals not shown, now.
  void finish();
  // When flush() has a count to write; none while nothing is counted.
  std::optional<Clock::time_point> due() const;

 private:
  void write_count();
  std::string reason_;
  std::function<void(std::string_view)> write_;
  std::optional<Clock::time_point> last_line_;
  std::size_t unshown_ = 0;
};

struct CommandPortSettings;
struct CommandPortActions;

// Ends a running port from another thread: the port stops waiting for
// connections and returns without a failure. A request made before the port
// listens ends it as soon as it does.
class CommandPortStop {
 public:
  void request();
  bool requested() const;

 private:
  friend void serve_command_port(const CommandPortSettings&, const CommandPortActions&);
  // The port's listener while it waits for connections.
  void attach(platform::TcpListener* listener);
  mutable std::mutex mutex_;
  bool requested_ = false;
  platform::TcpListener* listener_ = nullptr;
};

struct CommandPortSettings {
  std::uint16_t port = kCommandPort;
  // A client that sends nothing for this long is dropped.
  std::chrono::milliseconds receive_timeout{3000};
  // How many connections may wait for their first bytes at once; when a new
  // one finds every place taken, the one that has waited longest makes
  // room. Keeps memory and descriptors bounded however many clients come.
  std::size_t max_waiting = 256;
  // Only connections whose other end this user owns are served; one whose
  // owner cannot be told is refused whoever this is.
  uid_t owner = 0;
  // Called once the port listens, with its number (tests bind port 0).
  std::function<void(std::uint16_t port)> listening;
  // Optional: lets the owner end the port.
  std::shared_ptr<CommandPortStop> stop;
};

// Runs the port until "stop" or until the system fails it; returns then. A
// connection of another user, or one whose owner cannot be told when the
// port takes it (a client that has closed its end already: the kernel names
// no owner for it), is closed unread, logged at most once a second for each
// of the two reasons. A request that does not come in time or is not UTF-8,
// a reset peer and a reply that cannot be sent end only their connection,
// with a log line. A failure raised by an action that is not a system
// failure ends the port and propagates.
void serve_command_port(const CommandPortSettings& settings, const CommandPortActions& actions);

}  // namespace folio::background
