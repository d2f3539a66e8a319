#include "background/core/command_port.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/desktop.h"
#include "support/log_record.h"
#include "support/loopback_listener.h"
#include "support/waits.h"

namespace folio::background {
namespace {

using namespace std::chrono_literals;

TEST(SocketRequest, CommandsAreMatchedExactlyAndInOrder) {
  struct Case {
    std::string text;
    SocketCommand command;
    std::string book;
  };
  const Case cases[] = {
      {"show_window", SocketCommand::show_window, ""},
      {"show_window\n", SocketCommand::none, ""},
      {" show_window", SocketCommand::none, ""},
      {"Show_window", SocketCommand::none, ""},
      {"stop", SocketCommand::stop, ""},
      {"Stop", SocketCommand::none, ""},
      {"STOP", SocketCommand::none, ""},
      {"stop\r\n", SocketCommand::none, ""},
      {"", SocketCommand::none, ""},
      {"open_book.Open>X", SocketCommand::open_book, "X"},
      {"open_book.Open>", SocketCommand::open_book, ""},
      {"open_book.Open anything here>名字 有空白 \n", SocketCommand::open_book, "名字 有空白 \n"},
      {"open_book.Open>a>b", SocketCommand::none, ""},
      {"open_book.Open", SocketCommand::none, ""},
      {"open_book.open>X", SocketCommand::none, ""},
      {" open_book.Open>X", SocketCommand::none, ""},
      {"open_book.Ope>X", SocketCommand::none, ""},
  };
  for (const Case& c : cases) {
    const SocketRequest request = parse_socket_request(c.text);
    EXPECT_EQ(request.command, c.command) << c.text;
    EXPECT_EQ(request.book_name, c.book) << c.text;
  }
}

TEST(SocketRequest, PeerIsWrittenAsAddressAndPort) {
  EXPECT_EQ(peer_text({htonl(INADDR_LOOPBACK), 50123}), "('127.0.0.1', 50123)");
  EXPECT_EQ(peer_text({htonl(0x0a000102), 1}), "('10.0.1.2', 1)");
}

// A client socket connected to the port.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // A reply, or the port's close, is bound to come.
    const auto wait = folio::testing::wait_limit().count();
    timeval limit{static_cast<time_t>(wait / 1000), static_cast<suseconds_t>(wait % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  void send(std::string_view bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  // Everything until the server closes.
  std::string reply() {
    std::string all;
    char buffer[2048];
    ssize_t n = 0;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }
  void half_close() { ::shutdown(fd_, SHUT_WR); }
  // Closes with a reset instead of an orderly end.
  void reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string ask(std::uint16_t port, std::string_view request) {
  Client client(port);
  EXPECT_TRUE(client.connected());
  client.send(request);
  return client.reply();
}

// The port on a free port of its own, run on a thread, with recording actions.
class CommandPort : public ::testing::Test {
 protected:
  void start(std::chrono::milliseconds timeout = 3s, uid_t owner = ::geteuid(), std::size_t max_waiting = 256) {
    std::promise<std::uint16_t> listening;
    auto port = listening.get_future();
    settings_.port = 0;
    settings_.receive_timeout = timeout;
    settings_.owner = owner;
    settings_.max_waiting = max_waiting;
    settings_.listening = [&listening](std::uint16_t p) { listening.set_value(p); };
    actions_.show_window = [this] { record("show"); };
    actions_.stop = [this] { record("stop"); };
    actions_.open_book = [this](const std::string& name) {
      if (on_open_) on_open_(name);
      record("open:" + name);
    };
    actions_.report_failure = [this] { record("failure"); };
    thread_ = std::thread([this] {
      try {
        serve_command_port(settings_, actions_);
      } catch (const std::exception& e) {
        record(std::string("threw:") + e.what());
      }
      ended_ = true;
    });
    port_ = port.get();
  }
  void TearDown() override {
    if (serves_nobody_) {
      // No request of ours reaches it: its owner's stop ends it.
      settings_.stop->request();
      thread_.join();
      return;
    }
    if (thread_.joinable()) {
      if (!ended_) {
        Client client(port_);
        client.send("stop");
        client.reply();
      }
      thread_.join();
    }
  }
  void record(const std::string& what) {
    std::lock_guard lock(mutex_);
    calls_.push_back(what);
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  CommandPortSettings settings_;
  CommandPortActions actions_;
  std::function<void(const std::string&)> on_open_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::atomic<bool> ended_ = false;
  bool serves_nobody_ = false;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST_F(CommandPort, AnswersEachCommandAndNothingElse) {
  start();
  EXPECT_EQ(ask(port_, "show_window"), "Show window success!");
  EXPECT_EQ(ask(port_, "show_window\n"), "");
  EXPECT_EQ(ask(port_, "Stop"), "");
  EXPECT_EQ(ask(port_, "open_book.Open>甲 乙\n"), "Book opened.");
  EXPECT_EQ(ask(port_, "open_book.Open>"), "Book opened.");
  EXPECT_EQ(ask(port_, "open_book.Open>a>b"), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"show", "open:甲 乙\n", "open:"}));
}

TEST_F(CommandPort, TheLogShowsThePeerAndTheTextWithATrailingBlank) {
  start();
  ::testing::internal::CaptureStdout();
  Client client(port_);
  client.send("show_window\n");
  client.reply();
  Client silent(port_);
  // The port takes connections in the order they came: once the request
  // after it is answered, it has taken this one, while its client still held
  // it open (one closed before that has no owner the port could tell).
  ask(port_, "show_window");
  silent.half_close();
  silent.reply();
  ask(port_, "show_window");  // the two above are logged by now
  const std::string out = ::testing::internal::GetCapturedStdout();
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&a), &size);
  EXPECT_NE(out.find("[萬卷鏈路]收到來自 ('127.0.0.1', " + std::to_string(ntohs(a.sin_port)) +
                     ") 的資料 : show_window\n \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(") 的資料 :  \n"), std::string::npos) << out;
}

TEST_F(CommandPort, StopRepliesThenStopsAndTheAddressIsFreeAtOnce) {
  start();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ask(port_, "stop"), "Tomewarden stopped.");
  thread_.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[萬卷鏈路]正在停止背景程式...\n"), std::string::npos);
  EXPECT_EQ(calls(), std::vector<std::string>{"stop"});
  Client refused(port_);
  EXPECT_FALSE(refused.connected());
  // Bound again at once, although the last connection lingers in TIME_WAIT.
  const auto again = platform::TcpListener::listen_loopback(port_, 4);
  EXPECT_EQ(again.port(), port_);
}

TEST_F(CommandPort, TheOwnersStopEndsAWaitingPortQuietlyAndFreesTheAddress) {
  settings_.stop = std::make_shared<CommandPortStop>();
  start();
  EXPECT_EQ(ask(port_, "show_window"), "Show window success!");
  settings_.stop->request();
  thread_.join();
  EXPECT_EQ(calls(), std::vector<std::string>{"show"});  // no failure box
  Client refused(port_);
  EXPECT_FALSE(refused.connected());
}

TEST(CommandPortStopEarly, AStopRequestedBeforeThePortListensEndsItAtOnce) {
  CommandPortSettings settings;
  settings.port = 0;
  settings.owner = ::geteuid();
  settings.stop = std::make_shared<CommandPortStop>();
  settings.stop->request();
  bool failed = false;
  CommandPortActions actions;
  actions.report_failure = [&] { failed = true; };
  serve_command_port(settings, actions);  // returns instead of waiting
  EXPECT_FALSE(failed);
}

TEST_F(CommandPort, ALongRequestIsCutAt1024Bytes) {
  start();
  std::string name;
  on_open_ = [&](const std::string& n) { name = n; };
  EXPECT_EQ(ask(port_, "open_book.Open>" + std::string(1500 - 15, 'x')), "Book opened.");
  EXPECT_EQ(name, std::string(1024 - 15, 'x'));
}

TEST_F(CommandPort, BadInputEndsOnlyItsConnection) {
  start(300ms);
  EXPECT_EQ(ask(port_, "\xff\xfe show_window"), "");
  // A character cut by the 1024-byte limit is no UTF-8 either.
  EXPECT_EQ(ask(port_, std::string(1023, 'a') + "萬"), "");
  {
    Client reset(port_);
    reset.send("show_window");
    reset.reset();
  }
  {
    // Sends nothing and keeps the connection open: dropped at the time-out,
    // not before. Taken before the client connects, the start mark lies
    // before the port took the connection, so a busy machine can only make
    // the span longer.
    const auto before = std::chrono::steady_clock::now();
    Client silent(port_);
    EXPECT_EQ(silent.reply(), "");
    EXPECT_GE(std::chrono::steady_clock::now() - before, 250ms);
  }
  EXPECT_EQ(ask(port_, "show_window"), "Show window success!");
  EXPECT_FALSE(ended_);
}

TEST_F(CommandPort, AConnectionOfAnotherUserGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the rights to run a client as another user";
  start();
  ::testing::internal::CaptureStdout();
  const pid_t child = ::fork();
  if (child == 0) {
    // The client as the user nobody: its request must not be carried out.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    Client client(port_);
    if (!client.connected()) ::_exit(4);
    client.send("show_window");
    ::_exit(client.reply().empty() ? 0 : 5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(ask(port_, "show_window"), "Show window success!");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(calls(), std::vector<std::string>{"show"});
  EXPECT_NE(out.find("的連線: 連線不屬於執行萬卷匣的使用者\n"), std::string::npos) << out;
}

TEST_F(CommandPort, OnlyTheGivenUserIsServed) {
  settings_.stop = std::make_shared<CommandPortStop>();
  start(3s, ::geteuid() + 1);
  serves_nobody_ = true;
  EXPECT_EQ(ask(port_, "show_window"), "");
  EXPECT_EQ(ask(port_, "stop"), "");
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(ended_);
}

TEST_F(CommandPort, ASystemFailureOfACommandEndsThePortWithTheBox) {
  start();
  on_open_ = [](const std::string&) { throw std::system_error(EIO, std::generic_category(), "open"); };
  EXPECT_EQ(ask(port_, "open_book.Open>x"), "");
  thread_.join();
  EXPECT_EQ(calls(), std::vector<std::string>{"failure"});
  EXPECT_FALSE(Client(port_).connected());
}

TEST_F(CommandPort, AnyOtherFailureOfACommandEndsThePortAndPropagates) {
  start();
  on_open_ = [](const std::string&) { throw std::logic_error("broken"); };
  EXPECT_EQ(ask(port_, "open_book.Open>x"), "");
  thread_.join();
  EXPECT_EQ(calls(), std::vector<std::string>{"threw:broken"});
  EXPECT_FALSE(Client(port_).connected());
}

// True while the server keeps the connection open and has sent nothing.
bool still_waiting(const Client& client) {
  char byte = 0;
  return ::recv(client.fd(), &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

TEST_F(CommandPort, SilentClientsDoNotHoldUpARequestThatCameAfterThem) {
  // Their time-out is long: the request behind them is served within it.
  start(120s);
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 20; ++i) silent.push_back(std::make_unique<Client>(port_));
  EXPECT_EQ(ask(port_, "open_book.Open>behind"), "Book opened.");
  EXPECT_EQ(ask(port_, "show_window"), "Show window success!");
  for (const auto& client : silent) EXPECT_TRUE(still_waiting(*client));
  EXPECT_EQ(calls(), (std::vector<std::string>{"open:behind", "show"}));
  // One of them speaks at last and is served too.
  silent[7]->send("open_book.Open>late");
  EXPECT_EQ(silent[7]->reply(), "Book opened.");
}

// One request is carried out at a time. Those that came while one was
// carried out are served after it in the order their clients connected; a
// client that connected earlier but has said nothing is passed over.
TEST_F(CommandPort, RequestsThatCameDuringACommandFollowItInTheOrderTheirClientsConnected) {
  start(120s);
  std::promise<void> first_started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> inside = 0;
  std::atomic<int> most_inside = 0;
  on_open_ = [&](const std::string& name) {
    most_inside = std::max(most_inside.load(), ++inside);
    if (name == "first") {
      first_started.set_value();
      released.wait();
    }
    --inside;
  };
  Client first(port_);
  first.send("open_book.Open>first");
  first_started.get_future().wait();
  Client silent(port_);
  Client earlier(port_);
  Client later(port_);
  later.send("open_book.Open>later");
  earlier.send("open_book.Open>earlier");
  release.set_value();
  EXPECT_EQ(first.reply(), "Book opened.");
  EXPECT_EQ(earlier.reply(), "Book opened.");
  EXPECT_EQ(later.reply(), "Book opened.");
  EXPECT_TRUE(still_waiting(silent));
  EXPECT_EQ(calls(), (std::vector<std::string>{"open:first", "open:earlier", "open:later"}));
  EXPECT_EQ(most_inside, 1);
}

// Refused connections as the log tells them for one reason: the lines that
// name a peer and the counts of those not shown.
struct RefusalLines {
  std::size_t named = 0, counted = 0, count_lines = 0;
};
RefusalLines refusal_lines(const std::string& out, std::string_view reason) {
  RefusalLines r;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = std::min(out.find('\n', start), out.size());
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.ends_with("的連線: " + std::string(reason))) ++r.named;
    const std::string count_head = "[萬卷鏈路]另已關閉 ";
    if (line.starts_with(count_head) && line.ends_with(" 個連線: " + std::string(reason) + " (未逐一記錄)")) {
      r.counted += std::stoul(line.substr(count_head.size()));
      ++r.count_lines;
    }
  }
  return r;
}
// Refusals for either reason.
std::size_t refusals(const std::string& out) {
  const RefusalLines other = refusal_lines(out, kAnotherUsersConnection);
  const RefusalLines untold = refusal_lines(out, kConnectionOwnerUntold);
  return other.named + other.counted + untold.named + untold.counted;
}

// Keeps the port busy with one request until release() while other clients
// connect: they wait in the listen queue, not yet taken by the port.
class BusyPort {
 public:
  explicit BusyPort(std::function<void(const std::string&)>& on_open) {
    on_open = [this, released = released_](const std::string& name) {
      if (name != "busy") return;
      started_.set_value();
      released.wait();
    };
  }
  void occupy(std::uint16_t port) {
    first_ = std::make_unique<Client>(port);
    first_->send("open_book.Open>busy");
    started_.get_future().wait();
  }
  // Lets the port go on; the reply to the request that held it.
  std::string release() {
    release_.set_value();
    return first_->reply();
  }

 private:
  std::promise<void> started_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::unique_ptr<Client> first_;
};

// A client that sends its request and closes at once, while the port is busy
// with another: by the time the port takes its connection, the kernel keeps
// the client's end orphaned and names root as its owner (once the close has
// been acknowledged; the tests wait for that). The port cannot tell whose it
// was and refuses it, also when it serves root.
TEST_F(CommandPort, ARequestWhoseClientClosedBeforeThePortTookItIsNotCarriedOut) {
  BusyPort busy(on_open_);
  start(120s);
  ::testing::internal::CaptureStdout();
  busy.occupy(port_);
  for (const std::string_view request : {"stop", "show_window", "open_book.Open>closed"}) {
    Client closing(port_);
    ASSERT_TRUE(closing.connected());
    closing.send(request);
  }
  EXPECT_TRUE(testing::wait_for([&] { return testing::closed_clients_settled(port_); }));
  EXPECT_EQ(busy.release(), "Book opened.");
  // A client that stays for its reply is served as ever.
  EXPECT_EQ(ask(port_, "show_window"), "Show window success!");
  EXPECT_EQ(ask(port_, "stop"), "Tomewarden stopped.");
  thread_.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(calls(), (std::vector<std::string>{"open:busy", "show", "stop"}));
  const RefusalLines untold = refusal_lines(out, kConnectionOwnerUntold);
  EXPECT_EQ(untold.named + untold.counted, 3u) << out;
  EXPECT_GE(untold.named, 1u) << out;
  EXPECT_EQ(refusals(out), 3u) << out;
}

// Clients that send their request, shut down their sending side (the usual
// way to say "that is the whole request") and then wait for the reply. The
// port, busy meanwhile, takes them after their half-close: each still holds
// its socket, so each is its user's and is served, in the order they came.
TEST_F(CommandPort, ClientsThatHalfCloseAfterTheirRequestAndWaitAreServed) {
  BusyPort busy(on_open_);
  start(120s);
  ::testing::internal::CaptureStdout();
  busy.occupy(port_);
  std::vector<std::unique_ptr<Client>> clients;
  for (const std::string_view request : {"open_book.Open>first", "show_window", "open_book.Open>third"}) {
    clients.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(clients.back()->connected());
    clients.back()->send(request);
    clients.back()->half_close();
  }
  // Their half-closes acknowledged, as the port will find them.
  EXPECT_TRUE(testing::wait_for([&] { return testing::closed_clients_settled(port_); }));
  EXPECT_EQ(busy.release(), "Book opened.");
  EXPECT_EQ(clients[0]->reply(), "Book opened.");
  EXPECT_EQ(clients[1]->reply(), "Show window success!");
  EXPECT_EQ(clients[2]->reply(), "Book opened.");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(calls(), (std::vector<std::string>{"open:busy", "open:first", "show", "open:third"}));
  EXPECT_EQ(refusals(out), 0u) << out;
}

// The same from another user's client, with the port serving root: the
// kernel's word for the orphaned end (uid 0) must not make it root's.
TEST_F(CommandPort, AnotherUsersRequestWhoseClientClosedAtOnceIsNotCarriedOutForRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the rights to run a client as another user";
  BusyPort busy(on_open_);
  start(120s);
  ::testing::internal::CaptureStdout();
  busy.occupy(port_);
  for (const std::string command : {"stop", "show_window", "open_book.Open>nobody"}) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
      Client client(port_);
      if (!client.connected()) ::_exit(4);
      if (::send(client.fd(), command.data(), command.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.size())) {
        ::_exit(5);
      }
      ::_exit(0);  // closes at once
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " " << status;
  }
  EXPECT_TRUE(testing::wait_for([&] { return testing::closed_clients_settled(port_); }));
  EXPECT_EQ(busy.release(), "Book opened.");
  EXPECT_EQ(ask(port_, "show_window"), "Show window success!");
  EXPECT_FALSE(ended_);
  // Ended by root's own client; the refusals not shown are counted then.
  EXPECT_EQ(ask(port_, "stop"), "Tomewarden stopped.");
  thread_.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(calls(), (std::vector<std::string>{"open:busy", "show", "stop"}));
  const RefusalLines untold = refusal_lines(out, kConnectionOwnerUntold);
  EXPECT_EQ(untold.named + untold.counted, 3u) << out;
  EXPECT_EQ(refusals(out), 3u) << out;
}

TEST_F(CommandPort, WhenEveryPlaceIsTakenTheClientSilentLongestMakesRoom) {
  start(120s, ::geteuid(), 4);
  ::testing::internal::CaptureStdout();
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 10; ++i) silent.push_back(std::make_unique<Client>(port_));
  EXPECT_EQ(ask(port_, "show_window"), "Show window success!");
  // Ten silent ones and the request took turns at four places: the seven
  // oldest were closed, the three newest still wait.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    if (i < 7) {
      EXPECT_EQ(silent[static_cast<std::size_t>(i)]->reply(), "");
    } else {
      EXPECT_TRUE(still_waiting(*silent[static_cast<std::size_t>(i)]));
    }
  }
  // The drops were logged before the request was served.
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::size_t crowded = 0;
  for (std::size_t at = 0; (at = out.find("的連線: 等候資料的連線已達上限\n", at)) != std::string::npos; ++at) ++crowded;
  EXPECT_EQ(crowded, 7u) << out;
}

TEST(RefusalLog, AtMostOneLineASecondAndTheCountOfTheOthers) {
  std::vector<std::string> lines;
  RefusalLog log(kAnotherUsersConnection, [&](std::string_view line) { lines.emplace_back(line); });
  const RefusalLog::Clock::time_point t0{1000s};
  const std::string refused = " 的連線: 連線不屬於執行萬卷匣的使用者";
  EXPECT_EQ(log.due(), std::nullopt);
  log.refused("('127.0.0.1', 1)", t0);
  EXPECT_EQ(log.due(), std::nullopt);
  log.refused("('127.0.0.1', 2)", t0 + 100ms);
  log.refused("('127.0.0.1', 3)", t0 + 999ms);
  EXPECT_EQ(log.due(), t0 + 1s);
  log.flush(t0 + 999ms);
  EXPECT_EQ(lines, std::vector<std::string>{"[萬卷鏈路]已關閉來自 ('127.0.0.1', 1)" + refused});
  log.flush(t0 + 1s);
  // The count's line starts a second of its own.
  log.refused("('127.0.0.1', 4)", t0 + 1500ms);
  log.flush(t0 + 1999ms);
  EXPECT_EQ(lines.size(), 2u);
  log.refused("('127.0.0.1', 5)", t0 + 2100ms);  // the count of the one before comes first
  log.flush(t0 + 3100ms);
  // After a quiet second a refusal is shown with its peer again.
  log.refused("('127.0.0.1', 6)", t0 + 4200ms);
  log.refused("('127.0.0.1', 7)", t0 + 4300ms);
  log.finish();
  log.finish();
  const std::string count_of_one = "[萬卷鏈路]另已關閉 1 個連線: 連線不屬於執行萬卷匣的使用者 (未逐一記錄)";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[萬卷鏈路]已關閉來自 ('127.0.0.1', 1)" + refused,
                       "[萬卷鏈路]另已關閉 2 個連線: 連線不屬於執行萬卷匣的使用者 (未逐一記錄)",
                       count_of_one,
                       count_of_one,
                       "[萬卷鏈路]已關閉來自 ('127.0.0.1', 6)" + refused,
                       count_of_one,
                   }));
}

TEST(RefusalLog, EachReasonEndsItsOwnLines) {
  std::vector<std::string> lines;
  RefusalLog log(kConnectionOwnerUntold, [&](std::string_view line) { lines.emplace_back(line); });
  const RefusalLog::Clock::time_point t0{1000s};
  log.refused("('127.0.0.1', 1)", t0);
  log.refused("('127.0.0.1', 2)", t0 + 10ms);
  log.finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"[萬卷鏈路]已關閉來自 ('127.0.0.1', 1) 的連線: 無法得知連線屬於哪個使用者",
                                             "[萬卷鏈路]另已關閉 1 個連線: 無法得知連線屬於哪個使用者 (未逐一記錄)"}));
}

TEST_F(CommandPort, AFloodOfRefusedConnectionsIsLoggedAboutOnceASecondWithItsCount) {
  settings_.stop = std::make_shared<CommandPortStop>();
  std::optional<testing::LogRecord> log(std::in_place);
  const auto began = std::chrono::steady_clock::now();
  start(3s, ::geteuid() + 1);
  for (int i = 0; i < 500; ++i) {
    Client client(port_);
    EXPECT_TRUE(client.connected());
  }
  // The count of those not shown comes once their second is over, unasked.
  EXPECT_TRUE(testing::wait_for([&] { return refusals(log->text()) >= 500; }));
  const std::string out = log->text();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  log.emplace();
  settings_.stop->request();
  thread_.join();
  const std::string at_end = log->text();
  log.reset();
  // Clients that closed before the port took them are refused as of no
  // owner that can be told, the others as another user's: about a line a
  // second for each reason.
  EXPECT_EQ(refusals(out), 500u) << out;
  for (const std::string_view reason : {kAnotherUsersConnection, kConnectionOwnerUntold}) {
    const RefusalLines r = refusal_lines(out, reason);
    EXPECT_LE(static_cast<double>(r.named + r.count_lines), seconds + 2) << reason << "\n" << out;
  }
  EXPECT_EQ(refusals(at_end), 0u) << at_end;
  EXPECT_TRUE(calls().empty());
}

TEST_F(CommandPort, CountedRefusalsAreWrittenWhenThePortEnds) {
  settings_.stop = std::make_shared<CommandPortStop>();
  ::testing::internal::CaptureStdout();
  start(3s, ::geteuid() + 1);
  for (int i = 0; i < 50; ++i) Client client(port_);
  // The port has taken every connection once a later one of ours is refused.
  Client last(port_);
  last.reply();
  settings_.stop->request();
  thread_.join();
  EXPECT_EQ(refusals(::testing::internal::GetCapturedStdout()), 51u);
}

TEST(CommandPortBind, ATakenPortReportsTheFailureAndEnds) {
  const auto taken = platform::TcpListener::listen_loopback(0, 4);
  std::atomic<int> failures = 0;
  CommandPortActions actions;
  actions.report_failure = [&] { ++failures; };
  CommandPortSettings settings;
  settings.port = taken.port();
  settings.owner = ::geteuid();
  serve_command_port(settings, actions);
  EXPECT_EQ(failures, 1);
}

}  // namespace
}  // namespace folio::background
