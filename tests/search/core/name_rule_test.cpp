/*
 * Checks how a file name is split and then matched against search filters under different options.
 * split_name gives the stem and extension on which name_test works, while worker_matches and
 * top_level_matches take the whole file name. Results are numbers: a positive one counts matches,
 * 0 means no match, and the top-level form also gives -1 for a file it passes over. The tables
 * hold the same kinds of names against both forms to show where they differ.
 */
#include "search/core/name_rule.h"

#include <gtest/gtest.h>

namespace folio::search {
namespace {

using Filters = std::vector<std::string>;

TEST(NameSplit, TableOfNames) {
  // The split is at the last dot, but leading dots never start an extension: ..cfg stays whole,
  // while .a.b gives .a and .b. Name and extension joined give the file again.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"launcher.exe", "launcher", ".exe"}, {"archive.tar.gz", "archive.tar", ".gz"}, {"README", "README", ""},
      {".profile", ".profile", ""},         {"..cfg", "..cfg", ""},                   {".a.b", ".a", ".b"},
      {"notes.", "notes", "."},             {"a..b", "a.", ".b"},                     {"...", "...", ""},
  };
  for (const auto& [file, name, ext] : cases) {
    const NameSplit s = split_name(file);
    EXPECT_EQ(s.name, name) << file;
    EXPECT_EQ(s.extension, ext) << file;
  }
}

// The three flags are positional: exact name, executables only, compare from the end.
SearchOptions opts(bool exact, bool exe, bool from_end, std::string custom = {}) {
  SearchOptions o;
  o.must_same_as_filter_name = exact;
  o.must_be_executable = exe;
  o.compare_from_end_to_start = from_end;
  o.custom_ext_name = std::move(custom);
  return o;
}

TEST(NameTest, WorkerMatchesOverTheExamples) {
  struct Case {
    std::string file;
    Filters filters;
    SearchOptions options;
    // Counts filters, not files: gamebar.exe begins with both game and gamebar and gives 2. An
    // exact match counts once even if the filter is listed twice.
    int matches;
  };
  // Compares from the start, case-sensitively, and accepts only .exe. A filter is held against the
  // stem, so setup.exe as a filter does not match the file setup.exe.
  const SearchOptions standard = opts(false, true, false);
  const std::vector<Case> cases = {
      {"launcherhelper.exe", {"launcher"}, standard, 1},
      {"launcher.exe", {"launcher"}, standard, 1},
      {"Launcher.exe", {"launcher"}, standard, 0},
      {"launcher.EXE", {"launcher"}, standard, 0},
      {"launcher.dll", {"launcher"}, standard, 0},
      {"LauncherService.exe", {"launcher", "setup"}, standard, 0},
      {"setup.EXE", {"launcher", "setup"}, standard, 0},
      {"setup_x64.exe", {"launcher", "setup"}, standard, 1},
      {"mysetup.exe", {"setup"}, opts(false, true, true), 1},
      {"setup_x64.exe", {"setup"}, opts(false, true, true), 0},
      {"setup.exe", {"setup"}, opts(true, true, false), 1},
      {"setup2.exe", {"setup"}, opts(true, true, false), 0},
      {"setup.exe", {"setup", "setup"}, opts(true, true, false), 1},
      {"setup.exe", {"setup.exe"}, standard, 0},
      {"gamebar.exe", {"game", "gamebar"}, standard, 2},
      {"clip.mp4", {"*.mp4"}, opts(false, false, false), 1},
      {"clip.MP4", {"*.mp4"}, opts(false, false, false), 0},
      {"clip.mp4", {"*mp4"}, opts(false, false, false), 0},
      {"README", {"*"}, opts(false, false, false), 1},
      {"README.md", {"*"}, opts(false, false, false), 0},
      {"clip.mp4", {"*.mp4"}, opts(false, false, true), 0},
      {"clip.mp4", {"*.mp4"}, opts(true, false, false), 0},
      {"clip.mp4", {"clip"}, opts(false, true, false, ".mp4"), 0},
      {"clip.mp4", {"clip"}, opts(false, false, false, "mp4"), 0},
      {"clip.mp4", {"clip"}, opts(false, false, false, ".mp4"), 1},
      {"clip.mp4", {"clip"}, opts(false, false, false, ".MP4"), 0},
      {"setupx.exe", {"setup", "set"}, opts(false, false, false, ".dll"), 0},
      {"anything.exe", {}, standard, 0},
      {" x.exe", {" "}, standard, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(worker_matches(c.file, c.filters, c.options), c.matches) << c.file;
}

TEST(NameTest, TopLevelHasNoWildcardAndPassesOverBeforeTheNameTest) {
  const SearchOptions standard = opts(false, true, false);
  EXPECT_EQ(top_level_matches("setup.exe", {"setup"}, standard), 1);
  // The extension is tested first, so a wrong one gives -1 even though the name would match.
  EXPECT_EQ(top_level_matches("setup.txt", {"setup"}, standard), -1);
  EXPECT_EQ(top_level_matches("setup.EXE", {"setup"}, standard), -1);
  // The worker counts 1 for this same input; here the star is an ordinary character.
  EXPECT_EQ(top_level_matches("clip.mp4", {"*.mp4"}, opts(false, false, false)), 0);
  EXPECT_EQ(top_level_matches("gamebar.exe", {"game", "gamebar"}, standard), 2);
  // An exact comparison that fails passes the file over with -1, while the prefix comparison below
  // reports 0.
  EXPECT_EQ(top_level_matches("other.exe", {"setup"}, opts(true, true, false)), -1);
  EXPECT_EQ(top_level_matches("other.exe", {"setup"}, standard), 0);
  EXPECT_EQ(name_test(split_name("a.exe"), {}, opts(true, false, false), true), -1);
}

}  // namespace
}  // namespace folio::search
