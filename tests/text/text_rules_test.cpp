#include <gtest/gtest.h>
#include <fcntl.h>
#include <fribidi.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "text/files.h"
#include "text/utf8.h"

namespace folio::text {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(SplitLines, EndsLinesAtCrLfLfAndLoneCr) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then a lone CR: two line ends
      {"a\r\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"x\r\ny\nz\rw", {"x", "y", "z", "w"}},
      {"a\nb\nc\rd\re\r\nf\ng\r", {"a", "b", "c", "d", "e", "f", "g"}},  // runs of one kind, then another
      {"\n\r\n\r\r\n", {"", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << "text: " << c.text;
}

TEST(CrLf, JoinsLinesAndTurnsLoneLineFeedsIntoCrLf) {
  EXPECT_EQ(join_crlf({}), "");
  EXPECT_EQ(join_crlf({"a", "", "b"}), "a\r\n\r\nb\r\n");
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "a"},
      {"\n", "\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb"},      // already CR LF: unchanged
      {"a\r\n\nb", "a\r\n\r\nb"},  // a lone LF after a CR LF
      {"a\rb", "a\rb"},          // a lone CR stays
      {"\n\n", "\r\n\r\n"},
  };
  for (const auto& [text, crlf] : cases) EXPECT_EQ(with_crlf(text), crlf) << text;
}

TEST(Strip, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"  a b \t", "a b"},
      {"\u3000名字\u3000", "名字"},
      {"\u00A0x\u00A0", "x"},
      {"\u2028\u205F\u1680x\u0085", "x"},
      {"\u001F\u001Cx\u001D\u001E", "x"},  // the information separators
      {"\u001Bx\u007F", "\u001Bx\u007F"},  // other controls are not
      {"\uFEFFx", "\uFEFFx"},       // a byte-order mark is not white space
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // nor is the zero-width space
      {"\u3000", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip(c.in), c.out) << "in: " << c.in;
}

// Every code point beside GLib's g_unichar_isspace, which reads the same
// Unicode data apart from ours. GLib counts the space, line and paragraph
// separators (Zs, Zl, Zp) and tab, line feed, form feed and carriage return;
// white space adds the line tabulation U+000B, the information separators
// U+001C to U+001F and the next-line control U+0085, and those six are the
// only differences.
TEST(WhiteSpace, MatchesGLibOnEveryCodePointSaveTheSixControlsItLeavesOut) {
  std::vector<char32_t> ours_only, glib_only;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const bool ours = is_white_space(cp);
    const bool glib = g_unichar_isspace(static_cast<gunichar>(cp)) != FALSE;
    if (ours && !glib) ours_only.push_back(cp);
    if (glib && !ours) glib_only.push_back(cp);
  }
  EXPECT_EQ(ours_only, (std::vector<char32_t>{0x000B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0085}));
  EXPECT_TRUE(glib_only.empty()) << "first: U+" << std::hex << (glib_only.empty() ? 0 : glib_only[0]);
}

// White space is every character of the general category Zs or of the
// bidirectional classes WS, B and S: checked on every code point against
// GLib's categories and FriBidi's bidirectional classes.
TEST(WhiteSpace, IsTheSpaceSeparatorsAndTheWhiteSpaceParagraphAndSegmentSeparatorClasses) {
  std::vector<char32_t> differ;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const FriBidiCharType bidi = fribidi_get_bidi_type(static_cast<FriBidiChar>(cp));
    const bool expected = g_unichar_type(static_cast<gunichar>(cp)) == G_UNICODE_SPACE_SEPARATOR ||
                          bidi == FRIBIDI_TYPE_WS || bidi == FRIBIDI_TYPE_BS || bidi == FRIBIDI_TYPE_SS;
    if (is_white_space(cp) != expected) differ.push_back(cp);
  }
  EXPECT_TRUE(differ.empty()) << differ.size() << " differ, first: U+" << std::hex << (differ.empty() ? 0 : differ[0]);
}

TEST(ReadableUtf8, ReplacesEveryByteThatIsNotUtf8AndKeepsTheRest) {
  struct Case {
    std::string bytes, readable;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"/sub/setup.exe", "/sub/setup.exe"},
      {"書籍 \u3000x", "書籍 \u3000x"},
      {"/sub/setup\xFFx.exe", "/sub/setup\uFFFDx.exe"},
      {"\xB0\xAE\xA8\xF7.exe", "\uFFFD\uFFFD\uFFFD\uFFFD.exe"},  // a Big5 name
      {"a\xE4\xB8", "a\uFFFD\uFFFD"},                                   // cut short
      {"\xC0\xAF", "\uFFFD\uFFFD"},                                     // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readable_utf8(c.bytes), c.readable) << c.bytes;
    EXPECT_TRUE(is_valid_utf8(readable_utf8(c.bytes))) << c.bytes;
  }
}

TEST(Utf8, RejectsEveryMalformedForm) {
  struct Case {
    std::string bytes;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      {"ab\xC0\xAF", 2},              // overlong "/"
      {"\xE0\x80\xAF", 0},            // overlong, three bytes
      {"\xF0\x80\x80\xAF", 0},        // overlong, four bytes
      {"x\xED\xA0\x80", 1},           // surrogate U+D800
      {"\xF4\x90\x80\x80", 0},        // above U+10FFFF
      {"ok\xE4\xB8", 2},              // truncated at the end
      {"\xE4\xB8x", 0},               // truncated inside
      {"\x80", 0},                    // lone continuation byte
      {"\xFF", 0},                    // invalid lead byte
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(is_valid_utf8(c.bytes));
    try {
      check_utf8(c.bytes);
      ADD_FAILURE() << "accepted bytes at case with offset " << c.offset;
    } catch (const Utf8Error& e) {
      EXPECT_EQ(e.offset(), c.offset);
    }
  }
  EXPECT_NO_THROW(check_utf8("萬卷匣 \U0010FFFF \uFEFF"));
}

TEST(CodePoints, CountAndCutByCharacters) {
  EXPECT_EQ(code_point_count("萬卷匣abc"), 6u);
  EXPECT_EQ(first_code_points("萬卷匣abc", 2), "萬卷");
  EXPECT_EQ(first_code_points("ab", 5), "ab");
  EXPECT_EQ(first_code_points("😀x", 1), "😀");
}

class AtomicReplace : public ::testing::Test {
 protected:
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  folio::testing::TempDir folder_{"folio-text"};
  const fs::path dir_ = folder_.path();
};

TEST_F(AtomicReplace, KeepsTheModeAndLeavesNoTemporaryFile) {
  const fs::path file = dir_ / "config.ini";
  replace_file_atomically(file, "old\r\n");
  ::chmod(file.c_str(), 0640);
  replace_file_atomically(file, join_crlf({"a", "b"}));
  EXPECT_EQ(read_file(file), "a\r\nb\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicReplace, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path file = dir_ / "config.ini";
  replace_file_atomically(file, "kept");
  ::chmod(dir_.c_str(), 0500);
  if (::geteuid() == 0) {
    ::chmod(dir_.c_str(), 0700);
    // root writes anywhere; a missing folder makes the write fail instead.
    EXPECT_THROW(replace_file_atomically(dir_ / "missing" / "config.ini", "x"), std::system_error);
  } else {
    EXPECT_THROW(replace_file_atomically(file, "new"), std::system_error);
    ::chmod(dir_.c_str(), 0700);
  }
  EXPECT_EQ(read_file(file), "kept");
  EXPECT_EQ(entries(), 1u);
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct FileRights {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool operator==(const FileRights&) const = default;
};

FileRights rights_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

void PrintTo(const FileRights& r, std::ostream* out) {
  *out << r.owner << ":" << r.group << " " << std::oct << r.mode << std::dec;
}

// Replaced by a user without root's rights, a file that the user may not
// write in place is refused though its folder would allow the rename, and
// nothing changes.
TEST_F(AtomicReplace, AFileItsUserMayNotWriteIsRefusedAsAnInPlaceWriteWouldBe) {
  folio::testing::give_to_unprivileged_user(dir_);
  folio::testing::run_unprivileged([&] {
    const fs::path file = dir_ / "config.ini";
    replace_file_atomically(file, "kept\r\n");
    for (const mode_t mode : {0444, 0400, 0555, 0044}) {
      SCOPED_TRACE(mode);
      ASSERT_EQ(::chmod(file.c_str(), mode), 0);
      try {
        replace_file_atomically(file, "new\r\n");
        ADD_FAILURE() << "rewritten";
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EACCES);
      }
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      EXPECT_EQ(read_file(file), "kept\r\n");
      EXPECT_EQ(entries(), 1u);
    }
    // Through a link the file it names is judged.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    fs::create_symlink("config.ini", dir_ / "link.ini");
    EXPECT_THROW(replace_file_atomically(dir_ / "link.ini", "new\r\n"), std::system_error);
    EXPECT_EQ(read_file(file), "kept\r\n");
    EXPECT_EQ(entries(), 2u);
  });
}

// A file of another user in a folder of this one: one that the user may not
// write is refused; one that the user may write through its group is
// refused too, since the new file could not keep that owner. So is the
// user's own file of a group the user is no member of. The user's own file
// of the user's own group is replaced and keeps its mode.
TEST_F(AtomicReplace, AFileWhoseOwnerOrGroupTheUserCannotKeepIsRefused) {
  if (!folio::testing::runs_as_root()) GTEST_SKIP() << "needs the rights to give files to other users";
  using folio::testing::kNobody;
  using folio::testing::kNogroup;
  constexpr uid_t kOther = 65533;
  const struct {
    const char* what;
    FileRights rights;
    int refusal;  // 0: replaced
  } cases[] = {
      {"another user's, readable only", {kOther, kOther, 0644}, EACCES},
      {"another user's, writable for the user's group", {kOther, kNogroup, 0664}, EPERM},
      {"another user's, writable for all", {kOther, kOther, 0666}, EPERM},
      {"the user's own, of a group the user is no member of", {kNobody, kOther, 0640}, EPERM},
      {"the user's own", {kNobody, kNogroup, 0640}, 0},
  };
  folio::testing::give_to_unprivileged_user(dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir_ / "config.ini";
    write_file(file, "kept\r\n");
    ASSERT_EQ(::chown(file.c_str(), c.rights.owner, c.rights.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.rights.mode), 0);
    folio::testing::run_unprivileged([&] {
      try {
        replace_file_atomically(file, "new\r\n");
        EXPECT_EQ(c.refusal, 0) << "rewritten";
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), c.refusal) << e.what();
      }
    });
    EXPECT_EQ(read_file(file), c.refusal ? "kept\r\n" : "new\r\n");
    EXPECT_EQ(rights_of(file), c.rights);
    EXPECT_EQ(entries(), 1u);
  }
}

// Root may write any file in place, and so replaces one of any mode; the new
// file keeps the old one's owner, group and mode, also the set-group-id bit
// that a change of owner would clear.
TEST_F(AtomicReplace, RootKeepsTheOwnerGroupAndModeOfAnotherUsersFile) {
  if (!folio::testing::runs_as_root()) GTEST_SKIP() << "needs the rights to give files to other users";
  const fs::path file = dir_ / "config.ini";
  const FileRights cases[] = {
      {folio::testing::kNobody, folio::testing::kNogroup, 0600},
      {folio::testing::kNobody, folio::testing::kNogroup, 0444},
      {folio::testing::kNobody, 0, 0640},
      {0, folio::testing::kNogroup, 02660},
  };
  for (const FileRights& rights : cases) {
    SCOPED_TRACE(::testing::PrintToString(rights));
    write_file(file, "old\r\n");
    ASSERT_EQ(::chown(file.c_str(), rights.owner, rights.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), rights.mode), 0);
    replace_file_atomically(file, "new\r\n");
    EXPECT_EQ(read_file(file), "new\r\n");
    EXPECT_EQ(rights_of(file), rights);
    EXPECT_EQ(entries(), 1u);
  }
}

TEST_F(AtomicReplace, ALinkStaysALinkAndItsTargetIsReplacedInItsOwnFolder) {
  // Absolute, relative, into another folder, and a link to a link.
  const fs::path dotfiles = dir_ / "dotfiles";
  const fs::path program = dir_ / "program";
  fs::create_directories(dotfiles);
  fs::create_directories(program);
  const fs::path target = dotfiles / "folio.ini";
  const struct {
    const char* name;
    fs::path link_to;
  } cases[] = {
      {"absolute", target},
      {"relative", fs::path("..") / "dotfiles" / "folio.ini"},
      {"chain", "absolute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replace_file_atomically(target, "old\r\n");
    ::chmod(target.c_str(), 0604);
    const fs::path link = program / c.name;
    fs::create_symlink(c.link_to, link);
    replace_file_atomically(link, "new\r\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.link_to);
    EXPECT_EQ(read_file(target), "new\r\n");
    EXPECT_EQ(mode_of(target), 0604u);
    // No temporary file stays in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
  }
  EXPECT_EQ(link_target(program / "chain"), dotfiles / "folio.ini");
  EXPECT_EQ(link_target(program / "relative"), program / ".." / "dotfiles" / "folio.ini");
}

TEST_F(AtomicReplace, ALinkToNothingGetsItsTargetCreated) {
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink("elsewhere/new.ini", dir_ / "config.ini");
  replace_file_atomically(dir_ / "config.ini", "header\r\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "config.ini"));
  EXPECT_EQ(read_file(dir_ / "elsewhere" / "new.ini"), "header\r\n");
  // A loop of links is refused and changes nothing.
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  EXPECT_THROW(replace_file_atomically(dir_ / "loop-a", "x"), std::system_error);
  EXPECT_TRUE(fs::is_symlink(dir_ / "loop-a"));
  EXPECT_EQ(entries(), 4u);
}

TEST_F(AtomicReplace, StaleTemporaryFilesGoButNotOneARewriteHolds) {
  const fs::path file = dir_ / "config.ini";
  replace_file_atomically(file, "kept\r\n");
  for (const char* name : {".config.ini.a1B2c3", ".config.ini.ZZZZZZ"}) write_file(dir_ / name, "torn");
  // A rewrite in progress: created and locked as replace_file_atomically does.
  std::string held = (dir_ / ".config.ini.XXXXXX").string();
  const int fd = ::mkostemp(held.data(), O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Names that are not ours, and things that are no plain file.
  const std::vector<std::string> others = {".config.ini.abc", ".config.ini.abcdefg", ".other.ini.a1B2c3",
                                           "config.ini.a1B2c3", ".config.ini.a-b_c."};
  for (const auto& name : others) write_file(dir_ / name, "other");
  fs::create_directories(dir_ / ".config.ini.folder");
  fs::create_symlink(file, dir_ / ".config.ini.linked");

  EXPECT_EQ(remove_stale_temporary_files(file), 2u);
  EXPECT_FALSE(fs::exists(dir_ / ".config.ini.a1B2c3"));
  EXPECT_FALSE(fs::exists(dir_ / ".config.ini.ZZZZZZ"));
  EXPECT_TRUE(fs::exists(held));
  for (const auto& name : others) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / ".config.ini.folder"));
  EXPECT_TRUE(fs::is_symlink(dir_ / ".config.ini.linked"));
  EXPECT_EQ(read_file(file), "kept\r\n");
  ::close(fd);
  // Once its writer is gone, the file is stale as well.
  EXPECT_EQ(remove_stale_temporary_files(file), 1u);
  EXPECT_FALSE(fs::exists(held));
}

// A rewrite through a link leaves its temporary file beside the link's
// target, under the target's name: the clean-up looks there too.
TEST_F(AtomicReplace, StaleTemporaryFilesBesideALinksTargetGoToo) {
  fs::create_directories(dir_ / "program");
  fs::create_directories(dir_ / "dotfiles");
  const fs::path link = dir_ / "program" / "config.ini";
  const fs::path target = dir_ / "dotfiles" / "folioware.ini";
  write_file(target, "kept\r\n");
  fs::create_symlink("../dotfiles/folioware.ini", link);
  write_file(dir_ / "dotfiles" / ".folioware.ini.a1B2c3", "torn");
  write_file(dir_ / "program" / ".config.ini.ZZZZZZ", "torn");
  write_file(dir_ / "dotfiles" / ".config.ini.q1w2e3", "not the target's");

  EXPECT_EQ(remove_stale_temporary_files(link), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "dotfiles" / ".folioware.ini.a1B2c3"));
  EXPECT_FALSE(fs::exists(dir_ / "program" / ".config.ini.ZZZZZZ"));
  EXPECT_TRUE(fs::exists(dir_ / "dotfiles" / ".config.ini.q1w2e3"));
  EXPECT_EQ(read_file(target), "kept\r\n");
  EXPECT_TRUE(fs::is_symlink(link));

  // A loop of links still has its own folder cleaned.
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  write_file(dir_ / ".loop-a.x1y2z3", "torn");
  EXPECT_EQ(remove_stale_temporary_files(dir_ / "loop-a"), 1u);
}

TEST_F(AtomicReplace, OnlyRegularFilesOfBoundedSizeAreRead) {
  const fs::path file = dir_ / "config.ini";
  write_file(file, "abc");
  EXPECT_EQ(read_regular_file(file, 3), "abc");
  EXPECT_EQ(read_regular_file(file, 1000), "abc");
  std::string large(5'000'000, 'x');
  large.back() = 'y';
  write_file(file, large);
  const SharedBytes shared = read_regular_file_shared(file, large.size());
  EXPECT_EQ(shared.view(), large);
  write_file(file, "abc");
  const auto error_of = [](const fs::path& path, std::size_t limit) {
    try {
      read_regular_file(path, limit);
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      return e.code().value();
    }
    return 0;
  };
  EXPECT_EQ(error_of(file, 2), EFBIG);
  EXPECT_EQ(error_of(dir_, 1000), EISDIR);
  EXPECT_EQ(error_of(dir_ / "missing", 1000), ENOENT);
  // A FIFO without a writer would block an ordinary open for ever.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(error_of(fifo, 1000), ENODEV);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  EXPECT_EQ(error_of(dir_ / "zero", std::size_t{64} << 20), ENODEV);
}

TEST_F(AtomicReplace, AFileHoldsBytesOnlyWhenItIsRegularAndEqualToThemWhole) {
  const fs::path file = dir_ / "config.ini";
  // Over several read pieces, so that a difference in a later piece counts.
  std::string bytes(200'000, 'x');
  bytes[150'000] = 'y';
  write_file(file, bytes);
  EXPECT_TRUE(regular_file_holds(file, bytes));
  fs::create_symlink(file, dir_ / "link");
  EXPECT_TRUE(regular_file_holds(dir_ / "link", bytes));
  std::string other = bytes;
  other[150'000] = 'x';
  EXPECT_FALSE(regular_file_holds(file, other));
  other = bytes;
  other.back() = 'z';
  EXPECT_FALSE(regular_file_holds(file, other));
  EXPECT_FALSE(regular_file_holds(file, bytes.substr(1)));
  EXPECT_FALSE(regular_file_holds(file, bytes + "x"));
  write_file(file, "");
  EXPECT_TRUE(regular_file_holds(file, ""));
  EXPECT_FALSE(regular_file_holds(file, "x"));
  EXPECT_FALSE(regular_file_holds(dir_, ""));
  EXPECT_FALSE(regular_file_holds(dir_ / "missing", ""));
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(regular_file_holds(fifo, ""));
}

TEST(ReadFile, NamesTheMissingPath) {
  try {
    read_file("/nonexistent/folio.ini");
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/folio.ini"), std::string::npos);
  }
}

}  // namespace
}  // namespace folio::text
