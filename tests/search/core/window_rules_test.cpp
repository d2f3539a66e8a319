/*
 * Checks the text and path rules that need no window: the shortened path label, the drive part
 * that marks a network folder, and the names under which found files are saved. Each test feeds
 * plain strings to a function and compares its result, so no fixture or toolkit is involved. The
 * naming tests build on each other: a file's base name comes first, and the name table then makes
 * repeated base names distinct.
 */
#include "search/core/window_rules.h"

#include <gtest/gtest.h>

namespace folio::search {
namespace {

TEST(PathLabel, ShowsThirtyCharactersWholeAndShortensLongerPaths) {
  // 11 characters of folder plus 19 make exactly 30, the longest path shown whole. The heading
  // line above the path doesn't count.
  const std::string thirty = "/home/user/" + std::string(19, 'a');
  ASSERT_EQ(thirty.size(), 30u);
  EXPECT_EQ(path_label_text(thirty), "目前路徑:\n" + thirty);
  const std::string thirty_one = thirty + "b";
  // One character more and the path is cut to 27, so that with the three dots it takes 30 again.
  EXPECT_EQ(path_label_text(thirty_one), "目前路徑:\n" + thirty.substr(0, 27) + "...");
  // Characters, not bytes: 30 Chinese characters stay whole, 31 are cut.
  std::string chinese;
  // This character takes three bytes in UTF-8. A rule that counted bytes would see 90 here and
  // shorten the path.
  for (int i = 0; i < 30; ++i) chinese += "書";
  EXPECT_EQ(path_label_text(chinese), "目前路徑:\n" + chinese);
  std::string cut;
  for (int i = 0; i < 27; ++i) cut += "書";
  EXPECT_EQ(path_label_text(chinese + "書"), "目前路徑:\n" + cut + "...");
}

TEST(NetworkPath, DrivePartFollowsTheWindowsSplit) {
  struct Case {
    const char* path;
    const char* drive;
    bool network;
  };
  // Two leading separators make a network path only when a server and a share, both not empty,
  // follow. Hence "//server", "///x/y" and "//server//share" have no drive part. Backslashes count
  // as well as slashes, and the part is returned as it was written.
  const Case cases[] = {
      {"/home/user/games", "", false},
      {"C:/Games", "C:", false},
      {"C:", "C:", false},
      {"//server/share/folder", "//server/share", true},
      {"\\\\server\\share", "\\\\server\\share", true},
      {"//server", "", false},
      {"///x/y", "", false},
      {"//server//share", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drive_part(c.path), c.drive) << c.path;
    EXPECT_EQ(is_network_path(c.path), c.network) << c.path;
  }
}

TEST(SaveNames, BookNameIsTheFileNameWithoutItsLastExtension) {
  // Leading dots belong to the name and start no extension, so ".profile" and "..cfg" stay whole
  // while ".a.b" loses ".b". A dot in a folder's name has no effect, and a backslash separates
  // folders too.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/setup.exe", "setup"},        {"/opt/archive.tar.gz", "archive.tar"}, {"/opt/make", "make"},
      {"/opt/.profile", ".profile"},      {"/opt/..cfg", "..cfg"},                {"/opt/.a.b", ".a"},
      {"C:\\Games\\run.exe", "run"},      {"/opt/notes.", "notes"},               {"plain.txt", "plain"},
      {"/opt/dir.d/file", "file"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(book_name_of(path), name) << path;
}

TEST(SaveNames, RepeatedNamesGetTheFirstFreeCounter) {
  const auto table = name_table({"/a/setup.exe", "/b/setup.exe", "/c/setup.exe"});
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], (std::pair<std::string, std::string>{"setup", "/a/setup.exe"}));
  EXPECT_EQ(table[1], (std::pair<std::string, std::string>{"setup (1)", "/b/setup.exe"}));
  EXPECT_EQ(table[2], (std::pair<std::string, std::string>{"setup (2)", "/c/setup.exe"}));

  // The second row takes "app (1)" by its own name, so the third, a repeated "app", has to move on
  // to 2.
  const auto app = name_table({"/x/app.exe", "/x/app (1).exe", "/y/app.exe"});
  ASSERT_EQ(app.size(), 3u);
  EXPECT_EQ(app[0].first, "app");
  EXPECT_EQ(app[1].first, "app (1)");
  EXPECT_EQ(app[2].first, "app (2)");

  // The same path twice gives two books.
  const auto same = name_table({"/x/tool.exe", "/x/tool.exe"});
  EXPECT_EQ(same[1], (std::pair<std::string, std::string>{"tool (1)", "/x/tool.exe"}));

  // Counters that rows took by their own names are skipped, wherever those
  // rows stand; a counted name met again is counted in its turn.
  const auto mixed = name_table({"/a/app (2).exe", "/a/app.exe", "/b/app.exe", "/c/app.exe", "/d/app (3).exe",
                                 "/e/app.exe", "/f/app (1).exe"});
  std::vector<std::string> names;
  for (const auto& entry : mixed) names.push_back(entry.first);
  // Row by row: "app (2)" and "app" are free; the second "app" gets 1; the next finds 1 and 2
  // taken and gets 3. The file really called "app (3)" therefore comes too late and becomes "app
  // (3) (1)", and the next "app" gets 4.
  EXPECT_EQ(names, (std::vector<std::string>{"app (2)", "app", "app (1)", "app (3)", "app (3) (1)", "app (4)",
                                             "app (1) (1)"}));

  // Thousands of rows of one name each get the next counter.
  const std::vector<std::string> many(5000, "/games/setup.exe");
  const auto counted = name_table(many);
  EXPECT_EQ(counted[1].first, "setup (1)");
  // The first row keeps the bare name, so the last of 5000 rows carries 4999.
  EXPECT_EQ(counted[4999].first, "setup (4999)");
}

}  // namespace
}  // namespace folio::search
