// Opening books as processes, desktop files and web pages, from the UI
// thread and from other threads.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "books/open_book.h"
#include "platform/launch.h"
#include "support/book_windows.h"
#include "support/boxes.h"
#include "support/config_files.h"

namespace folio::books {
namespace {

namespace fs = std::filesystem;
using folio::testing::BoxSeen;
using folio::testing::read_bytes;
using folio::testing::wait_for;
using folio::testing::write_file;
using folio::testing::zombie_children;
using tk::BoxKind;
using tk::call;

const BoxSeen kNotice{BoxKind::info, "準備中", "正在打開書籍..."};

class OpeningTest : public folio::testing::BookWindowsTest {
 protected:
  void SetUp() override {
    BookWindowsTest::SetUp();
    books_ = std::make_unique<OpenBook>(
        OpenBookContext{.root_dir = root_, .cfg_path = cfg_path(), .reparse_quietly = [] {}});
    tk::box_seam::clear();
  }
  void TearDown() override {
    books_.reset();
    BookWindowsTest::TearDown();
  }

  // A program that writes its working directory and argument count to `out`.
  fs::path recording_program(const std::string& name, const fs::path& out, unsigned mode = 0755) {
    const fs::path path = root_ / "books" / name;
    write_file(path,
               "#!/bin/sh\n{ pwd -P; echo \"$#\"; } > \"" + out.string() + ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" +
                   out.string() + "\"\n",
               mode);
    return path;
  }

  void add(const std::string& name, const std::string& value) { ASSERT_TRUE(books_->add_book_to_book_dict(name, value)); }

  struct Seen {
    std::vector<std::string> log;
    std::vector<BoxSeen> boxes;
  };
  // Opens a book; the notice and the error box that may follow are answered.
  Seen open(const std::string& name) {
    Seen seen;
    seen.boxes = folio::testing::boxes_shown([&] {
      for (int i = 0; i < 2; ++i) tk::box_seam::answer_next(tk::BoxAnswer::ok);
      seen.log = folio::testing::logged_lines([&] { books_->start_open_book(name); });
    });
    return seen;
  }

  std::unique_ptr<OpenBook> books_;
};

TEST_F(OpeningTest, ProgramsStartInTheWorkingDirectoryWithoutArguments) {
  const fs::path out = root_ / "ran";
  // A script without an extension but with execute permission, and one with
  // an upper-case program extension.
  const struct {
    std::string file;
  } cases[] = {{"tool"}, {"Setup.EXE"}, {"job.cmd"}};
  for (const auto& c : cases) {
    fs::remove(out);
    const fs::path program = recording_program(c.file, out);
    add(c.file, program.string());
    const Seen seen = open(c.file);
    EXPECT_EQ(seen.boxes, std::vector<BoxSeen>{kNotice}) << c.file;
    EXPECT_EQ(seen.log, std::vector<std::string>{"[OpenBook]Exec info : " + program.string()}) << c.file;
    ASSERT_TRUE(wait_for([&] { return fs::exists(out); })) << c.file;
    EXPECT_EQ(read_bytes(out), fs::canonical(assets()).string() + "\n0\n") << c.file;
  }
  // Every started book has ended and has been reaped.
  EXPECT_TRUE(wait_for([] { return zombie_children().empty(); }));
  EXPECT_EQ(books_->selected_book_name(), "job.cmd");
}

TEST_F(OpeningTest, WebBooksReachTheBrowserWithTheBareAddress) {
  add("site", "url=https://example.org/url=x?q=1");
  const Seen seen = open("site");
  EXPECT_EQ(seen.boxes, std::vector<BoxSeen>{kNotice});
  EXPECT_TRUE(seen.log.empty());
  const auto records = desktop_.wait_for_records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], std::vector<std::string>{"https://example.org/x?q=1"});
}

TEST_F(OpeningTest, OtherFilesAndFoldersOpenThroughTheDesktop) {
  const fs::path text = root_ / "books" / "notes.txt";
  const fs::path folder = root_ / "books" / "game.exe";  // a folder, not a program
  const fs::path named = root_ / "books" / "report.exe.txt";
  write_file(text, "hello\n");
  write_file(named, "hello\n");
  fs::create_directories(folder);
  for (const fs::path& path : {text, folder, named}) {
    add(path.filename().string(), path.string());
    const Seen seen = open(path.filename().string());
    EXPECT_EQ(seen.boxes, std::vector<BoxSeen>{kNotice});
    EXPECT_EQ(seen.log, (std::vector<std::string>{
                            "[OpenBook]Exec info : " + path.string(),
                            "[OpenBook]檔案 " + path.string() + " 似乎不是可執行檔案。 正在使用替代方法開啟...",
                        }));
  }
  auto records = desktop_.wait_for_records(3);
  std::vector<std::string> opened;
  for (const auto& r : records) opened.insert(opened.end(), r.begin(), r.end());
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{folder.string(), text.string(), named.string()}));
  EXPECT_TRUE(wait_for([] { return zombie_children().empty(); }));
}

TEST_F(OpeningTest, FailuresAreLoggedAndShownWithThePath) {
  const fs::path missing = root_ / "books" / "gone.exe";
  const fs::path blob = root_ / "books" / "data.bin";
  write_file(blob, std::string("\x00\x01\x02\xff", 4));
  const fs::path no_format = root_ / "books" / "broken.exe";
  write_file(no_format, "\x01\x02\x03", 0755);
  for (const fs::path& path : {missing, blob, no_format}) {
    add(path.filename().string(), path.string());
    const Seen seen = open(path.filename().string());
    ASSERT_EQ(seen.boxes.size(), 2u) << path;
    EXPECT_EQ(seen.boxes[0], kNotice);
    EXPECT_EQ(seen.boxes[1].kind, BoxKind::error);
    EXPECT_EQ(seen.boxes[1].title, "錯誤");
    EXPECT_TRUE(seen.boxes[1].text.starts_with("指定的書籍/程式無法打開，錯誤代碼:\n")) << seen.boxes[1].text;
    EXPECT_TRUE(seen.boxes[1].text.ends_with("\n執行檔案路徑: " + path.string())) << seen.boxes[1].text;
    ASSERT_FALSE(seen.log.empty());
    EXPECT_EQ(seen.log[0], "[OpenBook]Exec info : " + path.string());
    // The failure line holds the same description as the box, in three lines.
    const std::string failure = "[err] OpenBook>" + seen.boxes[1].text;
    std::vector<std::string> tail(seen.log.end() - 3, seen.log.end());
    EXPECT_EQ(tail[0] + "\n" + tail[1] + "\n" + tail[2], failure);
    // Each went to the desktop: a program of another system too, after its
    // start failed with ENOEXEC.
    EXPECT_EQ(seen.log[1], "[OpenBook]檔案 " + path.string() + " 似乎不是可執行檔案。 正在使用替代方法開啟...");
    EXPECT_EQ(seen.log.size(), 5u);
  }
  EXPECT_TRUE(desktop_.records().empty());
}

// What is started and what is opened: a file runs as a program when it has
// one of the four extensions, or when the user may execute it and it begins
// with an ELF header or "#!". Anything else goes to the default application,
// and so does a file with an extension that turns out to be no program here.
TEST_F(OpeningTest, TheExecutableRuleDecidesBetweenStartingAndOpening) {
  enum class Outcome { started, opened, failed };
  const fs::path books = root_ / "books";
  fs::create_directories(books);
  const fs::path output = root_ / "child.out";
  const int out_fd = ::open(output.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(out_fd, 0);
  platform::set_child_output(out_fd, out_fd);
  const std::string elf = read_bytes("/bin/pwd");
  ASSERT_TRUE(elf.starts_with("\x7f" "ELF"));
  const struct {
    std::string file;
    std::string body;  // empty: no file at all
    unsigned mode;
    Outcome outcome;
    std::string printed;  // what a started program writes
  } cases[] = {
      {"elf", elf, 0755, Outcome::started, fs::canonical(assets()).string() + "\n"},
      {"script", "#!/bin/sh\necho script\n", 0755, Outcome::started, "script\n"},
      {"notes", "plain words\n", 0755, Outcome::opened, ""},
      // Every file on a vfat, NTFS or SMB mount shows mode 0777.
      {"mounted.txt", "hello from a mount\n", 0777, Outcome::opened, ""},
      {"elf-not-executable", elf, 0644, Outcome::failed, ""},
      {"missing", "", 0, Outcome::failed, ""},
      {"Setup.EXE", "#!/bin/sh\necho exe\n", 0755, Outcome::started, "exe\n"},
      {"x.com", "#!/bin/sh\necho com\n", 0755, Outcome::started, "com\n"},
      {"job.cmd", "@echo off\r\necho cmd\r\n", 0755, Outcome::opened, ""},
      {"run.bat", "@echo off\r\necho bat\r\n", 0644, Outcome::failed, ""},
  };
  std::size_t opened = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = books / c.file;
    if (!c.body.empty()) write_file(path, c.body, c.mode);
    ::ftruncate(out_fd, 0);
    add(c.file, path.string());
    const Seen seen = open(c.file);
    const bool logged_as_document =
        std::find(seen.log.begin(), seen.log.end(),
                  "[OpenBook]檔案 " + path.string() + " 似乎不是可執行檔案。 正在使用替代方法開啟...") != seen.log.end();
    switch (c.outcome) {
      case Outcome::started:
        EXPECT_EQ(seen.boxes, std::vector<BoxSeen>{kNotice});
        EXPECT_FALSE(logged_as_document);
        EXPECT_TRUE(wait_for([&] { return read_bytes(output) == c.printed; })) << read_bytes(output);
        break;
      case Outcome::opened:
        EXPECT_EQ(seen.boxes, std::vector<BoxSeen>{kNotice});
        EXPECT_TRUE(logged_as_document);
        ++opened;
        ASSERT_EQ(desktop_.wait_for_records(opened).size(), opened);
        break;
      case Outcome::failed:
        ASSERT_EQ(seen.boxes.size(), 2u);
        EXPECT_EQ(seen.boxes[1].title, "錯誤");
        EXPECT_TRUE(seen.boxes[1].text.ends_with("\n執行檔案路徑: " + path.string())) << seen.boxes[1].text;
        break;
    }
  }
  platform::set_child_output(-1, -1);
  ::close(out_fd);
  std::vector<std::string> documents;
  for (const auto& r : desktop_.records()) documents.insert(documents.end(), r.begin(), r.end());
  std::sort(documents.begin(), documents.end());
  EXPECT_EQ(documents, (std::vector<std::string>{(books / "job.cmd").string(), (books / "mounted.txt").string(),
                                                 (books / "notes").string()}));
  EXPECT_TRUE(wait_for([] { return zombie_children().empty(); }));
}

TEST_F(OpeningTest, ARelativeBookPathThatBeginsWithADashRuns) {
  // Relative paths count from the working directory, the assets folder.
  const fs::path out = root_ / "dash.out";
  write_file(assets() / "-x.sh",
             "#!/bin/sh\necho \"$0 $#\" > \"" + out.string() + ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" +
                 out.string() + "\"\n",
             0755);
  add("dash", "-x.sh");
  const Seen seen = open("dash");
  EXPECT_EQ(seen.boxes, std::vector<BoxSeen>{kNotice});
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }));
  EXPECT_EQ(read_bytes(out), "./-x.sh 0\n");
}

TEST_F(OpeningTest, AnAddressWithoutASchemeGoesToTheBrowserAsHttp) {
  add("bare", "url=www.example.com");
  const Seen seen = open("bare");
  EXPECT_EQ(seen.boxes, std::vector<BoxSeen>{kNotice});
  const auto records = desktop_.wait_for_records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], std::vector<std::string>{"http://www.example.com"});
}

TEST_F(OpeningTest, AnAddressNoApplicationTakesShowsTheError) {
  add("odd", "url=nosuchscheme://example");
  const Seen seen = open("odd");
  ASSERT_EQ(seen.boxes.size(), 2u);
  EXPECT_EQ(seen.boxes[1].kind, BoxKind::error);
  EXPECT_EQ(seen.boxes[1].title, "錯誤");
  EXPECT_TRUE(seen.boxes[1].text.starts_with("指定的書籍/程式無法打開，錯誤代碼:\n")) << seen.boxes[1].text;
  EXPECT_TRUE(seen.boxes[1].text.ends_with("\n執行檔案路徑: nosuchscheme://example")) << seen.boxes[1].text;
}

TEST_F(OpeningTest, UnknownNamesShowTheNoticeThenTheError) {
  add("known", "url=https://example.org");
  const BoxSeen error{BoxKind::error, "錯誤", "無法打開書籍! (找不到指定的開啟方式)"};
  EXPECT_EQ(open("unknown").boxes, (std::vector<BoxSeen>{kNotice, error}));
  EXPECT_EQ(open("Known").boxes, (std::vector<BoxSeen>{kNotice, error}));
  // Nothing chosen yet at all.
  books_->set_selected_book_name(std::nullopt);
  const auto boxes = folio::testing::boxes_shown([&] {
    for (int i = 0; i < 2; ++i) tk::box_seam::answer_next(tk::BoxAnswer::ok);
    books_->start_open_book();
  });
  EXPECT_EQ(boxes, (std::vector<BoxSeen>{kNotice, error}));
  EXPECT_TRUE(desktop_.records().empty());
}

// Runs `action` on the UI thread once `condition` holds, looking every 10 ms,
// also while a box runs its own event loop. A condition that fails (a box
// going away while it is looked at) does not hold yet.
void when(std::function<bool()> condition, std::function<void()> action) {
  call({"after", 10, tk::command([condition, action] {
          bool holds = false;
          try {
            holds = condition();
          } catch (const tk::TclError&) {
          }
          if (holds) {
            action();
          } else {
            when(condition, action);
          }
        })});
}

TEST_F(OpeningTest, EachCallerOpensTheBookItChoseWhateverOthersWriteMeanwhile) {
  tk::box_seam::answer_unscripted_by_default(false);  // the notice is shown for real
  const fs::path out_a = root_ / "a.out";
  const fs::path out_b = root_ / "b.out";
  add("A", recording_program("a", out_a).string());
  add("B", recording_program("b", out_b).string());
  std::atomic<bool> done{false};
  bool chosen_during_notice = false;
  // While the caller's notice is up, the UI thread chooses another book.
  when([] { return !tk::box_seam::open_boxes().empty(); },
       [&] {
         books_->set_selected_book_name("B");
         chosen_during_notice = !done;
       });
  std::thread caller([&] {
    books_->start_open_book("A");
    done = true;
  });
  tk::run_until([&] { return done.load(); });
  caller.join();
  EXPECT_TRUE(chosen_during_notice);
  EXPECT_TRUE(wait_for([&] { return fs::exists(out_a); }));
  EXPECT_FALSE(fs::exists(out_b));
  EXPECT_EQ(books_->selected_book_name(), "B");
}

TEST_F(OpeningTest, ACallerOnAnotherThreadReturnsOnlyAfterItsErrorBoxClosed) {
  tk::box_seam::answer_unscripted_by_default(false);
  std::atomic<bool> done{false};
  bool waiting_while_box_open = false;
  // The notice closes by itself; the error box waits until OK is pressed.
  when(
      [] {
        const auto open = tk::box_seam::open_boxes();
        return !open.empty() &&
               call({open.back() + ".msg", "cget", "-text"}).str() == "無法打開書籍! (找不到指定的開啟方式)";
      },
      [&] {
        waiting_while_box_open = !done;
        call({tk::box_seam::open_boxes().back() + ".ok", "invoke"});
      });
  std::thread caller([&] {
    books_->start_open_book("nothing");
    done = true;
  });
  tk::run_until([&] { return done.load(); });
  caller.join();
  EXPECT_TRUE(waiting_while_box_open);
  const auto shown = tk::box_seam::shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "準備中");
  EXPECT_EQ(shown[1].title, "錯誤");
}

}  // namespace
}  // namespace folio::books
