// The built program's command port, driven from outside as its clients use
// it: a second start, other local programs, another user's program and a
// crowd of broken clients.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "support/desktop.h"
#include "support/loopback_listener.h"
#include "support/program_run.h"
#include "support/waits.h"
#include "text/files.h"
#include "tk/host.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using folio::testing::ProgramFolder;
using folio::testing::ProgramRun;
using folio::testing::TkDriver;

namespace {

constexpr const char* kListening = "\n[萬卷鏈路]已啟動 Socket 監聽\n";

int connect_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(1216);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // A reply, or the port's close, is bound to come.
  const auto wait = folio::testing::wait_limit().count();
  timeval limit{static_cast<time_t>(wait / 1000), static_cast<suseconds_t>(wait % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Everything the server sends until it closes the connection.
std::string read_to_end(int fd) {
  std::string all;
  char buffer[2048];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

// One request on the port and its reply; none when nothing listens.
std::optional<std::string> request(std::string_view bytes) {
  const int fd = connect_port();
  if (fd < 0) return std::nullopt;
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string reply = read_to_end(fd);
  ::close(fd);
  return reply;
}

// Timed notices are boxes of 200 or 300 ms, mostly gone before a look from
// outside reaches them on a busy machine. The program records them itself
// instead: from this call on, each box it places on the screen (every box
// passes through Tk's ::tk::PlaceWindow once built, before any event can
// close it) appends its title and text to a list the test reads later.
void record_notices(const TkDriver& driver) {
  // send joins its words as concat does: each command goes as one list.
  using folio::tk::Obj;
  driver.send({Obj::list({"set", "::mapped_notices", ""}).str()});
  const std::string record =
      "apply {{call args} {set w [lindex $call 1]; if {[winfo exists $w.msg]} {"
      "lappend ::mapped_notices [list [wm title $w] [$w.msg cget -text]]}}}";
  driver.send({Obj::list({"trace", "add", "execution", "::tk::PlaceWindow", "leave", record}).str()});
}

// The (title, text) pairs of the notices recorded so far, in the order shown.
std::vector<std::pair<std::string, std::string>> recorded_notices(const TkDriver& driver) {
  std::vector<std::pair<std::string, std::string>> notices;
  for (const folio::tk::Obj& notice : folio::tk::Obj(driver.send({"set", "::mapped_notices"})).to_list()) {
    const auto words = notice.to_list();
    if (words.size() == 2) notices.emplace_back(words[0].str(), words[1].str());
  }
  return notices;
}

class CommandPortE2E : public folio::testing::ProgramTest {
 protected:
  // Starts the program and waits until its port listens.
  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args) {
    auto run = std::make_unique<ProgramRun>(folder_->exe(), args);
    driver_ = TkDriver::attach(run->pid());
    EXPECT_TRUE(driver_) << run->out() << run->err();
    EXPECT_TRUE(folio::testing::wait_until([&] { return run->out().find(kListening) != std::string::npos; }))
        << run->out() << run->err();
    return run;
  }
  void stop(ProgramRun& run) {
    EXPECT_EQ(request("stop"), "Tomewarden stopped.");
    EXPECT_EQ(run.wait(), 0) << run.err();
  }

};

TEST_F(CommandPortE2E, ASecondStartShowsTheHiddenWindowAndStopEndsTheProgram) {
  auto run = start({"--background"});
  EXPECT_NE(run->out().find("[info]背景程式已創建\n"), std::string::npos) << run->out();
  EXPECT_FALSE(driver_->main_window_mapped());

  ProgramRun second(folder_->exe(), {"--background"});
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(second.out(), "來自萬卷鏈路的回應: Show window success!\n");
  EXPECT_TRUE(folio::testing::wait_until([&] { return driver_->main_window_mapped(); }));

  driver_->send({"wm", "withdraw", "."});
  EXPECT_EQ(request("show_window\n"), "");
  EXPECT_EQ(request("STOP"), "");
  EXPECT_FALSE(driver_->main_window_mapped());
  EXPECT_EQ(request("show_window"), "Show window success!");
  EXPECT_TRUE(folio::testing::wait_until([&] { return driver_->main_window_mapped(); }));

  stop(*run);
  EXPECT_EQ(request("show_window"), std::nullopt);
  EXPECT_EQ(run->err(), "");
  EXPECT_NE(run->out().find("[萬卷鏈路]收到來自 ('127.0.0.1', "), std::string::npos);
  EXPECT_NE(run->out().find(") 的資料 : stop \n[萬卷鏈路]正在停止背景程式...\n"), std::string::npos) << run->out();
}

TEST_F(CommandPortE2E, OpenBookShowsTheNoticeOpensTheBookAndThenReplies) {
  const fs::path marker = folder_->dir() / "opened";
  folio::testing::write_file(folder_->dir() / "book.sh", "#!/bin/sh\necho opened > '" + marker.string() + "'\n", 0755);
  folio::testing::write_file(folder_->dir() / "config.ini", "Add>{X}~{" + (folder_->dir() / "book.sh").string() + "}\r\n");
  auto run = start({});

  record_notices(*driver_);
  std::optional<std::string> reply;
  // Taken before the request goes: a busy machine can only make the span
  // from here to the reply longer.
  const auto before = std::chrono::steady_clock::now();
  std::thread client([&] { reply = request("open_book.Open>X"); });
  client.join();
  // The port's notice, then the opening's, both before the reply: the port
  // answers no sooner than they took together (300 and 200 ms).
  EXPECT_GE(std::chrono::steady_clock::now() - before, 500ms);
  using Notice = std::pair<std::string, std::string>;
  EXPECT_EQ(recorded_notices(*driver_),
            (std::vector<Notice>{{"萬卷鏈路", "已接收到Socket命令! 正在啟動 X"}, {"準備中", "正在打開書籍..."}}));
  EXPECT_EQ(reply, "Book opened.");
  EXPECT_TRUE(folio::testing::wait_for([&] { return fs::exists(marker); }));
  EXPECT_NE(run->out().find("[OpenBook]Exec info : " + (folder_->dir() / "book.sh").string()), std::string::npos);

  // A book that does not exist: the error box first, the reply after it.
  std::thread missing([&] { reply = request("open_book.Open>"); });
  const auto box = driver_->wait_box("錯誤");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "無法打開書籍! (找不到指定的開啟方式)");
  driver_->press(*box, "ok");
  missing.join();
  EXPECT_EQ(reply, "Book opened.");
  stop(*run);
}

TEST_F(CommandPortE2E, ALongRequestIsCutAt1024Bytes) {
  auto run = start({});
  EXPECT_EQ(request(std::string(1500, 'a')), "");
  EXPECT_EQ(request("show_window"), "Show window success!");
  stop(*run);
  EXPECT_NE(run->out().find(" 的資料 : " + std::string(1024, 'a') + " \n"), std::string::npos);
  EXPECT_EQ(run->out().find(std::string(1025, 'a')), std::string::npos);
}

TEST_F(CommandPortE2E, AClientOfAnotherUserGetsNothingAndThePortServesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the rights to start a client as another user";
  auto run = start({"--background"});
  for (const std::string command : {"show_window", "stop"}) {
    const pid_t child = ::fork();
    if (child == 0) {
      // The client as the user nobody.
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
      const int fd = connect_port();
      if (fd < 0) ::_exit(4);
      ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
      // Closed unread: an end of stream, or a reset for the unread request.
      char byte = 0;
      const ssize_t n = ::recv(fd, &byte, 1, 0);
      ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 5);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(request("show_window"), "Show window success!");
  EXPECT_TRUE(folio::testing::wait_until([&] { return driver_->main_window_mapped(); }));
  EXPECT_EQ(run->out().find("的資料 : stop"), std::string::npos);
  stop(*run);
  // Both refusals are in the log: shown with their peer, or the second
  // counted when it came within a second of the first.
  const std::string out = run->out();
  std::size_t refused = 0;
  for (std::size_t at = 0; (at = out.find("的連線: 連線不屬於執行萬卷匣的使用者\n", at)) != std::string::npos; ++at) ++refused;
  const bool counted = out.find("\n[萬卷鏈路]另已關閉 1 個連線: 連線不屬於執行萬卷匣的使用者 (未逐一記錄)\n") != std::string::npos;
  EXPECT_EQ(refused + (counted ? 1 : 0), 2u) << out;
}

// Counts the refusals of the log that end with `reason`: those shown with
// their peer and those counted in the lines that sum up the rest.
std::size_t refusals_for(const std::string& out, const std::string& reason) {
  std::size_t refused = 0;
  for (std::size_t at = 0; (at = out.find("的連線: " + reason + "\n", at)) != std::string::npos; ++at) ++refused;
  const std::string count_head = "\n[萬卷鏈路]另已關閉 ";
  for (std::size_t at = 0; (at = out.find(count_head, at)) != std::string::npos; ++at) {
    const std::size_t end = out.find('\n', at + 1);
    const std::string line = out.substr(at + count_head.size(), end - at - count_head.size());
    if (line.ends_with(" 個連線: " + reason + " (未逐一記錄)")) refused += std::stoul(line);
  }
  return refused;
}

// Clients of another user that send "stop" or "show_window" and close at once
// while the port is busy with a request: when the port takes them, the
// kernel names root as the owner of their orphaned ends. The program runs as
// root here, and obeys none of them.
TEST_F(CommandPortE2E, AnotherUsersClientsThatCloseAtOnceWhileThePortIsBusyAreNotObeyed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the rights to start a client as another user";
  auto run = start({"--background"});
  // The opening of a book that does not exist holds the port until its
  // error box is answered.
  std::optional<std::string> reply;
  std::thread busy([&] { reply = request("open_book.Open>"); });
  const auto box = driver_->wait_box("錯誤");
  if (!box) {
    run->kill(SIGKILL);
    busy.join();
    FAIL() << run->out() << run->err();
  }
  for (const std::string command : {"stop", "show_window", "stop"}) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
      const int fd = connect_port();
      if (fd < 0) ::_exit(4);
      const bool sent = ::send(fd, command.data(), command.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(command.size());
      ::_exit(sent ? 0 : 5);  // closes at once
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " " << status;
  }
  // Their ends orphaned as the kernel then names them: root's.
  EXPECT_TRUE(folio::testing::wait_until([] { return folio::testing::closed_clients_settled(1216); }));
  driver_->press(*box, "ok");
  busy.join();
  EXPECT_EQ(reply, "Book opened.");
  // The port took the three before this request, and carried out none.
  EXPECT_EQ(request("show_window"), "Show window success!");
  EXPECT_TRUE(run->running());
  const std::string before_stop = run->out();
  EXPECT_EQ(before_stop.find("的資料 : stop"), std::string::npos) << before_stop;
  EXPECT_EQ(before_stop.find("的資料 : show_window"), before_stop.rfind("的資料 : show_window")) << before_stop;
  stop(*run);
  EXPECT_EQ(refusals_for(run->out(), "無法得知連線屬於哪個使用者"), 3u) << run->out();
  EXPECT_EQ(refusals_for(run->out(), "連線不屬於執行萬卷匣的使用者"), 0u) << run->out();
}

// Clients that send their request, shut down their sending side and then
// read the reply (as `printf show_window | nc -N` does) are served every
// time, however soon after the half-close the port takes them.
TEST_F(CommandPortE2E, AHundredClientsInARowThatHalfCloseAfterTheirRequestAreAllServed) {
  auto run = start({"--background"});
  const std::string_view request = "show_window";
  std::size_t served = 0;
  for (int i = 0; i < 100; ++i) {
    const int fd = connect_port();
    ASSERT_GE(fd, 0) << "client " << i;
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ::shutdown(fd, SHUT_WR);
    if (read_to_end(fd) == "Show window success!") ++served;
    ::close(fd);
  }
  EXPECT_EQ(served, 100u) << run->out();
  stop(*run);
  EXPECT_EQ(refusals_for(run->out(), "無法得知連線屬於哪個使用者"), 0u) << run->out();
}

// Clients that connect and say nothing take a place each, not a turn: a
// second start of the program behind five hundred of them still shows the
// window, and they are dropped at their own time-outs.
TEST_F(CommandPortE2E, ASecondStartBehindFiveHundredSilentClientsShowsTheWindow) {
  auto run = start({"--background"});
  std::vector<int> silent;
  for (int i = 0; i < 500; ++i) {
    const int fd = connect_port();
    ASSERT_GE(fd, 0) << "client " << i;
    silent.push_back(fd);
  }
  ProgramRun second(folder_->exe(), {"--background"});
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(second.out(), "來自萬卷鏈路的回應: Show window success!\n");
  EXPECT_TRUE(folio::testing::wait_until([&] { return driver_->main_window_mapped(); }));
  for (const int fd : silent) {
    EXPECT_EQ(read_to_end(fd), "");
    ::close(fd);
  }
  stop(*run);
  EXPECT_EQ(run->err(), "");
}

TEST_F(CommandPortE2E, TenThousandBrokenClientsLeaveThePortAnswering) {
  auto run = start({"--background"});
  std::mt19937 random(1216);
  const std::string kinds[] = {"malformed", "oversized", "utf8", "half", "silent", "reset"};
  for (int i = 0; i < 10000; ++i) {
    const int fd = connect_port();
    ASSERT_GE(fd, 0) << "client " << i;
    const std::string& kind = kinds[i % 6];
    if (kind == "malformed") {
      std::string bytes(1 + random() % 40, ' ');
      for (char& c : bytes) c = static_cast<char>(0x20 + random() % 0x5f);
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } else if (kind == "oversized") {
      const std::string bytes(1025 + random() % 4000, 'x');
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } else if (kind == "utf8") {
      ::send(fd, "show_window\xc3", 12, MSG_NOSIGNAL);
    } else if (kind == "half") {
      ::send(fd, "stop", 2, MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
    } else if (kind == "reset") {
      ::send(fd, "stop!", 5, MSG_NOSIGNAL);
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    // Every other client goes without waiting for the server; a silent one
    // always does.
    if (i % 2 == 0 && kind != "silent") read_to_end(fd);
    ::close(fd);
  }
  // Two that say nothing and stay until the port drops them.
  const int quiet1 = connect_port();
  const int quiet2 = connect_port();
  EXPECT_EQ(request("show_window"), "Show window success!");
  EXPECT_EQ(read_to_end(quiet1), "");
  EXPECT_EQ(read_to_end(quiet2), "");
  ::close(quiet1);
  ::close(quiet2);
  EXPECT_TRUE(run->running());
  EXPECT_EQ(request("show_window"), "Show window success!");
  stop(*run);
  EXPECT_EQ(run->err(), "");
}

// The port's failure box can come while the main window is still being
// mapped; it answers clicks and sends all the same.
TEST_F(CommandPortE2E, APortTakenByAnotherProgramShowsTheBoxAndTheWindowWorks) {
  const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(1216);
  // Earlier connections of this process may still wait on the port; a
  // listening socket keeps the program from binding it all the same.
  const int reuse = 1;
  ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(blocker, 4), 0);
  ProgramRun run(folder_->exe(), {});
  const auto driver = TkDriver::attach(run.pid());
  ASSERT_TRUE(driver);
  const auto box = driver->wait_box("萬卷鏈路");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text,
            "啟動Socket失敗，請檢察是否有其他程式占用(1216)端口，關閉後再嘗試重啟萬卷匣(某些功能可能在萬卷鏈路未啟動時無法正常工作");
  driver->press(*box, "ok");
  EXPECT_TRUE(folio::testing::wait_until([&] { return driver->main_window_mapped(); }));
  EXPECT_EQ(run.out().find(kListening), std::string::npos);
  ::close(blocker);
  EXPECT_TRUE(run.running());
}

TEST_F(CommandPortE2E, WithoutTheBackgroundProgramNothingListens) {
  ProgramRun run(folder_->exe(), {"--no-background"});
  const auto driver = TkDriver::attach(run.pid());
  ASSERT_TRUE(driver);
  ASSERT_TRUE(folio::testing::wait_until([&] { return driver->main_window_mapped(); }));
  EXPECT_EQ(request("show_window"), std::nullopt);
  EXPECT_EQ(run.out().find("[info]背景程式已創建"), std::string::npos);
  try {
    driver->send({"destroy", "."});
  } catch (const folio::tk::TclError&) {
  }
  EXPECT_EQ(run.wait(), 0);
}

}  // namespace
