// The built program started under faketime a few seconds before a weekly and
// a one-time schedule: the schedule thread opens both books once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/config_files.h"
#include "support/program_run.h"
#include "support/waits.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using folio::testing::ProgramFolder;
using folio::testing::ProgramRun;
using folio::testing::read_bytes;
using folio::testing::write_bytes;

// A book that records each time it is started.
void recording_book(const fs::path& script, const fs::path& record, const std::string& word) {
  write_bytes(script, "#!/bin/sh\necho " + word + " >> '" + record.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
}

// faketime runs the program as its child; the child is the one to end.
void kill_children(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child = 0;
  while (children >> child) ::kill(child, SIGKILL);
}

using SchedulesE2E = folio::testing::ProgramTest;

TEST_F(SchedulesE2E, UnderAFakeClockAWeeklyAndAOneTimeScheduleEachOpenTheirBookOnce) {
  const ProgramFolder& folder = *folder_;
  const fs::path record = folder.dir() / "opened.txt";
  recording_book(folder.dir() / "weekly.sh", record, "weekly");
  recording_book(folder.dir() / "once.sh", record, "once");
  // 2026-12-20 is a Sunday (ISO week day 7).
  write_bytes(folder.dir() / "config.ini",
              "###萬卷匣專用設定檔###\r\n"
              "Add>{Weekly}~{" + (folder.dir() / "weekly.sh").string() + "}\r\n"
              "Add>{Once}~{" + (folder.dir() / "once.sh").string() + "}\r\n"
              "AutoOpen>[Weekly]~[FORMAT-A=Week:7Hour:14Min:5]\r\n"
              "AutoOpen>[Once]~[FORMAT-B=2026-12-20 14:05]\r\n"
              "AutoOpen>[Once]~[FORMAT-B=2026-12-20 14:03]\r\n");

  // The clock starts at 14:04:50 and runs on; the monotonic clock stays real.
  // A sanitized build finds the clock library loaded ahead of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
  ProgramRun run("/usr/bin/faketime",
                 {"--exclude-monotonic", "2026-12-20 14:04:50", folder.exe().string()}, folder.dir());
  const auto both_opened = [&] {
    const std::string text = read_bytes(record);
    return text.find("weekly\n") != std::string::npos && text.find("once\n") != std::string::npos;
  };
  folio::testing::wait_until([&] { return both_opened() || !run.running(); }, 2 * folio::testing::wait_limit());
  // A few more passes of the same minute open nothing again.
  std::this_thread::sleep_for(folio::testing::quiet_spell(4s));
  const std::string opened = read_bytes(record);
  const std::string out = run.out();
  kill_children(run.pid());
  run.wait(folio::testing::wait_limit());
  EXPECT_TRUE(opened == "weekly\nonce\n" || opened == "once\nweekly\n") << opened << "\n" << out << run.err();
  EXPECT_NE(out.find("[info]背景程式已創建\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n[排程] 參數解析完畢。 開始監控排程...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("執行 Weekly (每週排程)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("執行 Once (指定時間)\n"), std::string::npos) << out;
}

// The program under a fake clock that starts at `clock`, run from `folder`.
std::unique_ptr<ProgramRun> start_at(const ProgramFolder& folder, const std::string& clock) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
  return std::make_unique<ProgramRun>("/usr/bin/faketime",
                                      std::vector<std::string>{"--exclude-monotonic", clock, folder.exe().string()},
                                      folder.dir());
}

// Waits until the record holds `text`, while the program runs.
bool wait_for_record(const fs::path& record, ProgramRun& run, const std::string& text) {
  const auto recorded = [&] { return read_bytes(record).find(text) != std::string::npos; };
  folio::testing::wait_until([&] { return recorded() || !run.running(); }, 2 * folio::testing::wait_limit());
  return recorded();
}

// Killed within the minute in which its one-time schedule opened a book and
// started again in that minute, the program does not open the book again.
// A schedule of the same minute that follows it in the list, added to
// config.ini before the new start, opens in the same pass of the new
// program that passes the first one over.
TEST_F(SchedulesE2E, StartedAgainWithinTheMinuteTheProgramOpensAOneTimeBookOnce) {
  const ProgramFolder& folder = *folder_;
  const fs::path record = folder.dir() / "opened.txt";
  recording_book(folder.dir() / "once.sh", record, "once");
  recording_book(folder.dir() / "after.sh", record, "after");
  const std::string books = "###萬卷匣專用設定檔###\r\n"
                            "Add>{Once}~{" + (folder.dir() / "once.sh").string() + "}\r\n"
                            "Add>{After}~{" + (folder.dir() / "after.sh").string() + "}\r\n"
                            "AutoOpen>[Once]~[FORMAT-B=2026-12-20 14:05]\r\n";
  write_bytes(folder.dir() / "config.ini", books);

  auto first = start_at(folder, "2026-12-20 14:04:57");
  const bool opened = wait_for_record(record, *first, "once\n");
  const std::string first_out = first->out();
  kill_children(first->pid());
  first->wait(folio::testing::wait_limit());
  ASSERT_TRUE(opened) << read_bytes(record) << "\n" << first_out << first->err();

  write_bytes(folder.dir() / "config.ini", books + "AutoOpen>[After]~[FORMAT-B=2026-12-20 14:05]\r\n");
  auto second = start_at(folder, "2026-12-20 14:05:00");
  const bool after = wait_for_record(record, *second, "after\n");
  const std::string second_out = second->out();
  kill_children(second->pid());
  second->wait(folio::testing::wait_limit());
  EXPECT_TRUE(after) << second_out << second->err();
  EXPECT_EQ(read_bytes(record), "once\nafter\n") << second_out;
  EXPECT_EQ(second_out.find("執行 Once (指定時間)"), std::string::npos) << second_out;
  EXPECT_NE(second_out.find("執行 After (指定時間)\n"), std::string::npos) << second_out;
}

}  // namespace
