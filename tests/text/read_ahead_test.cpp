// What tells a file's changes, and work read ahead: a change of a file after
// it was read gives it another stamp, whatever kind of change it is; what was
// read ahead is taken once, and only while every file it read is unchanged.
#include "text/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/config_files.h"
#include "support/file_times.h"
#include "text/file_stamp.h"

namespace folio::text {
namespace {

namespace fs = std::filesystem;
using folio::testing::read_bytes;
using folio::testing::TempDir;
using folio::testing::wait_until_file_times_pass;
using folio::testing::write_bytes;

// One way a file can change, with the name that a failing expectation prints. The tests call apply
// on a file that holds "one" and whose file times they have let pass; afterwards the file may be
// gone.
struct Change {
  const char* name;
  std::function<void(const fs::path& file)> apply;
};

// Each kind of change, made to a file that holds "one".
const std::vector<Change>& changes() {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid.
  static const std::vector<Change> all = {
      {"rewritten in place, same size", [](const fs::path& file) { write_bytes(file, "two"); }},
      {"rewritten in place, same size, modification time set back",
       [](const fs::path& file) {
         // "one" and "two" are both three bytes long, and the old modification time is put back
         // below. Neither size nor modification time can therefore tell this change; the stamp has
         // to rest on something more, such as the status change time, which the system sets
         // itself.
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         write_bytes(file, "two");
         folio::testing::set_modification_time(file, before.st_mtim);
       }},
      {"grown in place", [](const fs::path& file) { write_bytes(file, "one more"); }},
      {"replaced by a copy through a rename",
       [](const fs::path& file) {
         // The copy holds the same bytes, "one": another file under the same name counts as a
         // change even when its contents are equal.
         write_bytes(file.string() + ".new", "one");
         fs::rename(file.string() + ".new", file);
       }},
      {"mode changed",
       [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace); }},
      {"renamed away and back",
       [](const fs::path& file) {
         // Ends with the same file and the same bytes under the same name, and is still expected
         // to count as a change.
         fs::rename(file, file.string() + ".away");
         fs::rename(file.string() + ".away", file);
       }},
      {"removed", [](const fs::path& file) { fs::remove(file); }},
  };
  return all;
}

TEST(FileStamp, EveryKindOfChangeGivesAnotherStampAndLookingGivesNone) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    TempDir dir;
    const fs::path file = dir.path() / "a.txt";
    write_bytes(file, "one");
    // File times advance in steps. A change made within the same step as this write could leave
    // the times as they were, and the stamps would be equal.
    wait_until_file_times_pass(file);
    const std::optional<FileStamp> before = stamp_of(file);
    // Without a first stamp the comparisons below would prove nothing.
    ASSERT_TRUE(before);
    EXPECT_EQ(read_bytes(file), "one");
    EXPECT_EQ(stamp_of(file), before) << "looking at the file and reading it change nothing";
    change.apply(file);
    EXPECT_NE(stamp_of(file), before);
  }
}

// A read that notes and reads `file`, and tells when it has read it.
struct FileRead {
  fs::path file;
  // Shared, because the reading thread fulfils the promise through the lambda's copy while the
  // test waits on its own. A promise can be fulfilled only once, so each FileRead serves a single
  // run.
  std::shared_ptr<std::promise<void>> done = std::make_shared<std::promise<void>>();
  std::shared_ptr<int> runs = std::make_shared<int>(0);

  ReadAhead<std::string>::Read read() const {
    // Captures copies instead of this, so the read does not depend on how long the FileRead lives.
    return [file = file, done = done, runs = runs](FilesRead& files) {
      ++*runs;
      // Noted before it is read, so that a change falling between the two steps is not missed.
      files.note(file);
      std::string bytes = read_bytes(file);
      done->set_value();
      return bytes;
    };
  }
};

TEST(ReadAhead, WhatWasReadIsTakenOnceWhileTheFileIsUnchanged) {
  TempDir dir;
  const FileRead read{dir.path() / "a.txt"};
  write_bytes(read.file, "one");
  wait_until_file_times_pass(read.file);
  ReadAhead<std::string> ahead("test read", read.read());
  EXPECT_TRUE(ahead.started());
  EXPECT_EQ(ahead.take(), "one");
  EXPECT_EQ(*read.runs, 1);
  EXPECT_FALSE(ahead.started());
  EXPECT_EQ(ahead.take(), std::nullopt) << "once";
  EXPECT_EQ(ReadAhead<std::string>().take(), std::nullopt) << "nothing read ahead";
}

TEST(ReadAhead, WhatWasReadIsNotTakenAfterAnyChangeOfTheFile) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    TempDir dir;
    const FileRead read{dir.path() / "a.txt"};
    write_bytes(read.file, "one");
    wait_until_file_times_pass(read.file);
    ReadAhead<std::string> ahead("test read", read.read());
    // The change must come after the read. If it came before the note, the changed file would be
    // the one noted, and take could rightly return "one more" for the grown file.
    read.done->get_future().wait();
    change.apply(read.file);
    EXPECT_EQ(ahead.take(), std::nullopt);
  }
}

TEST(ReadAhead, AFailureIsRaisedWhileTheFileIsUnchangedAndDroppedOnceItChanged) {
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    TempDir dir;
    const fs::path file = dir.path() / "a.txt";
    write_bytes(file, "one");
    wait_until_file_times_pass(file);
    auto done = std::make_shared<std::promise<void>>();
    // The return type is spelled out because a body that only throws would be deduced as void.
    ReadAhead<std::string> ahead("test read", [file, done](FilesRead& files) -> std::string {
      files.note(file);
      // Signalled before the throw, as nothing after it would run; the file is noted by then, so
      // the rewrite below counts as a change.
      done->set_value();
      throw std::runtime_error("unreadable");
    });
    done->get_future().wait();
    if (changed) {
      write_bytes(file, "two");
      EXPECT_EQ(ahead.take(), std::nullopt);
    } else {
      EXPECT_THROW(ahead.take(), std::runtime_error);
    }
  }
}

TEST(ReadAhead, ReadsInTurnRunOneAfterAnotherOnOneThreadAndEachIsTakenOnItsOwn) {
  TempDir dir;
  struct Ran {
    std::string name;
    std::thread::id thread;
  };
  auto ran = std::make_shared<std::vector<Ran>>();  // by the reading thread alone, until taken
  std::vector<ReadAhead<std::string>::Read> work;
  for (const std::string name : {"a", "b", "c"}) {
    const fs::path file = dir.path() / name;
    write_bytes(file, name);
    wait_until_file_times_pass(file);
    work.push_back([file, name, ran](FilesRead& files) {
      ran->push_back({name, std::this_thread::get_id()});
      files.note(file);
      return read_bytes(file);
    });
  }
  std::vector<ReadAhead<std::string>> aheads = ReadAhead<std::string>::in_turn("test reads", std::move(work));
  ASSERT_EQ(aheads.size(), 3u);
  // Taken in another order than they were queued: b, c, a. The run order checked below must still
  // be a, b, c.
  EXPECT_EQ(aheads[1].take(), "b");
  EXPECT_EQ(aheads[2].take(), "c");
  EXPECT_EQ(aheads[0].take(), "a");
  // With all three results taken, the reading thread has made its last entry, so the list can be
  // read here without a lock.
  ASSERT_EQ(ran->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*ran)[i].name, std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ((*ran)[i].thread, ran->front().thread);
  }
  EXPECT_NE(ran->front().thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace folio::text
