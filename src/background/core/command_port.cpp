/*
 * Runs the loopback command port: it takes connections, keeps those of the configured user, reads
 * one request from each and carries it out on the calling thread. serve_command_port drives the
 * loop; the wait object calls its lambdas to admit, to report drops and to learn when to wake, and
 * hands back a connection ready to be read. parse_socket_request then picks the action. Refusals
 * pass through two RefusalLog objects that limit their log lines, while CommandPortStop carries a
 * stop request in from another thread under its mutex.
 */
#include "background/core/command_port.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "runtime/log.h"
#include "text/utf8.h"

namespace folio::background {

namespace {

constexpr std::string_view kOpenBookPrefix = "open_book.Open";

void log_dropped(const std::string& peer, std::string_view why) {
  log_line("[萬卷鏈路]已關閉來自 " + peer + " 的連線: " + std::string(why));
}

}  // namespace

// "open_book.OpenX>Dune" gives the book name "Dune". With a second ">", as in
// "open_book.Open>a>b", the text falls through to the none command, as an empty text does.
SocketRequest parse_socket_request(std::string_view text) {
  if (text == "show_window") return {SocketCommand::show_window, {}};
  if (text == "stop") return {SocketCommand::stop, {}};
  if (text.starts_with(kOpenBookPrefix)) {
    const std::size_t arrow = text.find('>');
    if (arrow != std::string_view::npos && text.find('>', arrow + 1) == std::string_view::npos) {
      return {SocketCommand::open_book, std::string(text.substr(arrow + 1))};
    }
  }
  return {};
}

std::string peer_text(const platform::Ipv4Endpoint& peer) {
  return "('" + peer.address_text() + "', " + std::to_string(peer.port) + ")";
}

RefusalLog::RefusalLog(std::string_view reason, std::function<void(std::string_view)> write)
    : reason_(reason), write_(write ? std::move(write) : [](std::string_view line) { log_line(line); }) {}

// Flushing comes first so that an overdue count is written before this refusal is judged. That
// count then starts a new interval, so for refusals at 0.0, 0.4 and 1.2 s the first is written,
// the second counted, and the third writes "1" and is itself counted, due at 2.2 s.
void RefusalLog::refused(const std::string& peer, Clock::time_point now) {
  flush(now);
  if (last_line_ && now < *last_line_ + kInterval) {
    ++unshown_;
    return;
  }
  write_("[萬卷鏈路]已關閉來自 " + peer + " 的連線: " + reason_);
  last_line_ = now;
}

void RefusalLog::flush(Clock::time_point now) {
  // last_line_ holds a value whenever unshown_ is above zero, because refused() counts only after
  // a line has been written. The order of the two tests relies on that.
  if (unshown_ == 0 || now < *last_line_ + kInterval) return;
  write_count();
  last_line_ = now;
}

// Ignores the interval, since no later flush may come. The count is reset by writing it, so a
// second call writes nothing.
void RefusalLog::finish() {
  if (unshown_ > 0) write_count();
}

std::optional<RefusalLog::Clock::time_point> RefusalLog::due() const {
  if (unshown_ == 0) return std::nullopt;
  return *last_line_ + kInterval;
}

void RefusalLog::write_count() {
  write_("[萬卷鏈路]另已關閉 " + std::to_string(unshown_) + " 個連線: " + reason_ + " (未逐一記錄)");
  unshown_ = 0;
}

void CommandPortStop::request() {
  std::lock_guard lock(mutex_);
  requested_ = true;
  // The shutdown happens under the lock, so attach(nullptr) cannot withdraw the listener between
  // the test and the call.
  if (listener_) listener_->shut_down();
}

bool CommandPortStop::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void CommandPortStop::attach(platform::TcpListener* listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
  // Covers a request that came before the listener existed: request() found no pointer then and
  // could only set the flag.
  if (requested_ && listener_) listener_->shut_down();
}

void serve_command_port(const CommandPortSettings& settings, const CommandPortActions& actions) {
  std::optional<platform::TcpListener> listener;
  try {
    listener.emplace(platform::TcpListener::listen_loopback(settings.port, SOMAXCONN));
  } catch (const std::system_error&) {
    actions.report_failure();
    return;
  }
  // The owner's stop reaches the listener while it exists.
  struct Attachment {
    // Declared after the listener and therefore destroyed before it, so every way out of the
    // function, an exception included, withdraws the pointer before the listener is gone.
    CommandPortStop* stop;
    ~Attachment() {
      if (stop) stop->attach(nullptr);
    }
  } attachment{settings.stop.get()};
  if (attachment.stop) attachment.stop->attach(&*listener);
  const auto stopped = [&] { return attachment.stop && attachment.stop->requested(); };

  log_line("\n[萬卷鏈路]已啟動 Socket 監聽");
  if (settings.listening) settings.listening(listener->port());

  platform::SocketOwnerLookup owners;
  RefusalLog other_users(kAnotherUsersConnection);
  RefusalLog untold(kConnectionOwnerUntold);
  // Whatever way the port ends, the refusals counted last are written.
  struct CountAtEnd {
    // These references stay valid in the destructor because both logs are declared earlier and so
    // outlive this object.
    RefusalLog& first;
    RefusalLog& second;
    ~CountAtEnd() {
      first.finish();
      second.finish();
    }
  } count_at_end{other_users, untold};
  const auto flush_refusals = [&] {
    const auto now = RefusalLog::Clock::now();
    other_users.flush(now);
    untold.flush(now);
  };
  platform::FirstBytesWait waiting(
      *listener, settings.max_waiting, settings.receive_timeout,
      {.admit =
           [&](const platform::TcpConnection& fresh) {
             // The other end of the connection is the client's socket: its
             // own address is our peer, its peer is us. A socket whose owner
             // cannot be told is taken for nobody's, root's least of all.
             const std::optional<uid_t> owner = owners.owner_of(fresh.peer(), fresh.local());
             if (owner && *owner == settings.owner) return true;
             (owner ? other_users : untold).refused(peer_text(fresh.peer()), RefusalLog::Clock::now());
             return false;
           },
       .dropped =
           [](const platform::TcpConnection& gone, platform::FirstBytesWait::Drop why) {
             log_dropped(peer_text(gone.peer()), why == platform::FirstBytesWait::Drop::timed_out
                                                     ? "沒有在時限內收到資料"
                                                     : "等候資料的連線已達上限");
           },
       .wake_at =
           [&]() -> std::optional<RefusalLog::Clock::time_point> {
             const auto first = other_users.due();
             const auto second = untold.due();
             // The earlier deadline wins, so neither count waits for the other. With one log empty
             // the other's time is used, and with both empty the result is none.
             if (first && second) return std::min(*first, *second);
             return first ? first : second;
           }});
  for (;;) {
    std::optional<platform::TcpConnection> connection;
    try {
      connection = waiting.next();
    } catch (const std::system_error&) {
      // A requested stop shuts the listener down, which can surface here as an error; the flag
      // tells that apart from a real failure, so no error is reported for it.
      if (stopped()) return;
      actions.report_failure();
      return;
    }
    flush_refusals();
    // The wait can return without a connection, for instance to let due refusal counts be written.
    // Flushing before this test is what gets them out when no client is served.
    if (!connection) continue;
    const std::string peer = peer_text(connection->peer());

    std::string text;
    try {
      // Its bytes, or its end, have come: the receive does not wait.
      text = connection->receive_once(kRequestLimit, settings.receive_timeout);
    } catch (const std::system_error& e) {
      log_dropped(peer, e.code().value() == ETIMEDOUT ? "沒有在時限內收到資料" : "接收失敗 " + e.code().message());
      continue;
    }
    // Checked before the text is logged or parsed, so neither sees malformed bytes.
    if (!text::is_valid_utf8(text)) {
      log_dropped(peer, "資料不是有效的 UTF-8");
      continue;
    }
    log_line("[萬卷鏈路]收到來自 " + peer + " 的資料 : " + text + " ");

    // Catches its own send failures. Left to escape, they would reach the handler around the
    // switch, which treats a system error as the end of the whole port, not of one connection.
    auto reply = [&](std::string_view bytes) {
      try {
        connection->send_all(bytes);
        return true;
      } catch (const std::system_error& e) {
        log_dropped(peer, "無法回覆 " + e.code().message());
        return false;
      }
    };
    const SocketRequest request = parse_socket_request(text);
    try {
      switch (request.command) {
        case SocketCommand::show_window:
          actions.show_window();
          reply("Show window success!");
          break;
        case SocketCommand::stop:
          log_line("[萬卷鏈路]正在停止背景程式...");
          // The reply must go out before the action. If it cannot be sent, the stop is not carried
          // out and the port goes on with the next connection.
          if (!reply("Tomewarden stopped.")) break;
          actions.stop();
          return;
        case SocketCommand::open_book:
          actions.open_book(request.book_name);
          reply("Book opened.");
          break;
        case SocketCommand::none:
          break;
      }
    } catch (const std::system_error&) {
      // The listener is withdrawn from the stop object before it is closed, so a request from
      // another thread cannot act on a closed one. Both sockets are closed before the failure is
      // reported.
      connection.reset();
      if (attachment.stop) attachment.stop->attach(nullptr);
      listener->close();
      actions.report_failure();
      return;
    }
  }
}

}  // namespace folio::background
