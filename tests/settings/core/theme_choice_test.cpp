/*
 * Checks the rules behind the theme settings and the credits on plain values, without opening a
 * window. A typed colour is trimmed and checked, and a valid one wins over the row picked from the
 * colour table. A chosen value then becomes one line of the config, which must read back as the
 * same value. Beside this path stand the rules for file extensions, the texts shown for a picture
 * that cannot be read, and the wording of the credits. The tests share no changing state, so their
 * order does not matter.
 */
#include "settings/core/theme_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/core/about_text.h"

namespace folio::settings {
namespace {

// The combo box offers the names and finds the chosen row by its name; the
// theme lines write the colours.
TEST(ColourTable, SeventeenRowsFromRedToBlackWithNamesOfTheirOwn) {
  // Names and colours come as two lists that belong together by index, so each row is held against
  // the same row of colour_table().
  const std::vector<std::string> names = color_list();
  const std::vector<std::string> colours = html_color_list();
  ASSERT_EQ(names.size(), 17u);
  ASSERT_EQ(colours.size(), 17u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], colour_table()[i].name) << i;
    EXPECT_EQ(colours[i], colour_table()[i].html) << i;
    // The length is tested first, so the look at the first character and the search from position
    // 1 stay inside the text. "#09ff00" passes, while "#09FF00" would not.
    const bool six_lower_case_digits = colours[i].size() == 7 && colours[i][0] == '#' &&
                                       colours[i].find_first_not_of("0123456789abcdef", 1) == std::string::npos;
    EXPECT_TRUE(six_lower_case_digits) << colours[i];
  }
  // A set drops repeats, so equal sizes mean that no two rows share a name.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(names.front(), "紅色");
  EXPECT_EQ(colours.front(), "#ff0000");
  EXPECT_EQ(names[3], "綠色");
  EXPECT_EQ(colours[3], "#09ff00");
  EXPECT_EQ(names[14], "奶白色");
  EXPECT_EQ(colours[14], "#fff8cc");
  EXPECT_EQ(names.back(), "黑色");
  EXPECT_EQ(colours.back(), "#000000");
}

// One typed text and the result expected for it: the colour without the white space around it, in
// the case typed.
struct HexCase {
  const char* name;  // the case's name in the test list
  const char* typed;
  std::optional<std::string> colour;  // none: not a colour
};

class HexColourTable : public ::testing::TestWithParam<HexCase> {};

// status_code and colour must agree: the status is true exactly when there is a colour.
TEST_P(HexColourTable, TrimsUnicodeWhiteSpaceAndKeepsTheCaseTyped) {
  const HexCase& c = GetParam();
  const HexColour got = get_hex_color(c.typed);
  EXPECT_EQ(got.status_code, c.colour.has_value());
  EXPECT_EQ(got.colour, c.colour);
}

// Three or six digits after the hash mark pass, five or seven do not. White space is cut only at
// the ends, so "#ff 880" is refused. The byte \xff is no white space, stays in front of the hash
// mark and spoils the text. The names go into the test list, where gtest takes only letters,
// digits and underscores and wants no name twice.
INSTANTIATE_TEST_SUITE_P(
    Table, HexColourTable,
    ::testing::Values(HexCase{"BlankAndTabAroundSixDigits", " #FF8800\t", "#FF8800"},
                      HexCase{"ThreeDigits", "#f80", "#f80"},
                      HexCase{"LineBreaksAroundMixedCase", "\n#AbCdEf\r\n", "#AbCdEf"},
                      HexCase{"IdeographicSpacesAround", "\u3000#123456\u3000", "#123456"},
                      HexCase{"NoBreakSpaceBefore", "\u00a0#abc", "#abc"},
                      HexCase{"Empty", "", std::nullopt},
                      HexCase{"BlanksOnly", "   ", std::nullopt},
                      HexCase{"FiveDigits", "#ff880", std::nullopt},
                      HexCase{"NoHashMark", "ff8800", std::nullopt},
                      HexCase{"NotHexDigits", "#ff88zz", std::nullopt},
                      HexCase{"BlankInside", "#ff 880", std::nullopt},
                      HexCase{"SevenDigits", "#ff88001", std::nullopt},
                      HexCase{"ByteThatIsNoUtf8Before", "\xff#abc", std::nullopt}),
    [](const ::testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

// The second argument is a row counted from 0. "#12345" has five digits and is refused, so row 0
// decides and gives "#ff0000". Row 16 is the last of the 17.
TEST(ChosenColour, AValidCustomColourWinsOverTheComboBox) {
  EXPECT_EQ(chosen_colour(" #FF8800\t", 3), "#FF8800");
  EXPECT_EQ(chosen_colour("", 3), "#09ff00");
  EXPECT_EQ(chosen_colour("#12345", 0), "#ff0000");
  EXPECT_EQ(chosen_colour("", 16), "#000000");
}

// Rows outside 0 to 16 give no colour: -1 stands for nothing chosen, and 17 is one past the end. A
// valid typed colour needs no row, so "#abc" counts even with -1.
TEST(ChosenColour, NothingChosenIsNoColourRatherThanTheLastOfTheTable) {
  EXPECT_EQ(chosen_colour("", -1), std::nullopt);
  EXPECT_EQ(chosen_colour("not a colour", -1), std::nullopt);
  EXPECT_EQ(chosen_colour("", 17), std::nullopt);
  EXPECT_EQ(chosen_colour("#abc", -1), "#abc");
}

// The expected extension includes its dot, and an empty text means the path has none.
struct ExtensionCase {
  const char* name;  // the case's name in the test list
  const char* path;
  const char* extension;
};

class FileExtensionTable : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(FileExtensionTable, TakesTheLastDotOfTheLastComponent) {
  EXPECT_EQ(file_extension(GetParam().path), GetParam().extension) << GetParam().path;
}

// A backslash parts folders just as a slash does, so "C:\pictures.d\sea" has no extension. Dots at
// the start of a name do not count, which leaves "..png" without one, while ".hidden.webp" gives
// ".webp". A dot at the very end is an extension of its own, ".".
INSTANTIATE_TEST_SUITE_P(
    Table, FileExtensionTable,
    ::testing::Values(ExtensionCase{"OneDot", "/home/u/sea.png", ".png"},
                      ExtensionCase{"LastOfTwoDotsInItsCase", "/home/u/sea.view.JPG", ".JPG"},
                      ExtensionCase{"NoDot", "/home/u/sea", ""},
                      ExtensionCase{"LeadingDotOnly", "/home/u/.png", ""},
                      ExtensionCase{"LeadingDotsOnly", "/home/u/..png", ""},
                      ExtensionCase{"DotInAFolderOnly", "/home/u.d/sea", ""},
                      ExtensionCase{"DotInABackslashFolderOnly", "C:\\pictures.d\\sea", ""},
                      ExtensionCase{"AfterBackslashes", "C:\\pictures\\sea.Gif", ".Gif"},
                      ExtensionCase{"HiddenFileWithADot", "/home/u/.hidden.webp", ".webp"},
                      ExtensionCase{"TrailingDot", "/home/u/sea.", "."},
                      ExtensionCase{"EmptyPath", "", ""}),
    [](const ::testing::TestParamInfo<ExtensionCase>& info) { return std::string(info.param.name); });

// file_extension keeps the case of the name, so a file ending in ".PNG" is matched only by a list
// that holds ".PNG" itself.
TEST(ListedExtension, ComparesExactlyWithCase) {
  const std::vector<std::string> readable{".gif", ".jpg", ".png"};
  EXPECT_TRUE(is_listed_extension(".png", readable));
  EXPECT_FALSE(is_listed_extension(".PNG", readable));
  EXPECT_FALSE(is_listed_extension("", readable));
  EXPECT_FALSE(is_listed_extension(".tga", readable));
}

TEST(UnreadablePicture, TheBoxNamesTheFileAndSaysWhyInItsOwnWords) {
  using folio::image::ImageError;
  using folio::image::ImageFault;
  // Each text starts with this head, which names the file and ends in a blank line before the
  // reason.
  const std::string head = "無法使用這張圖片作為背景:\n/home/reader/圖片/fake.png\n\n";
  // The "x" given to the errors must not show up in the text: the reason depends on the fault and
  // its numbers alone. Numbers are grouped by thousands. 16,383 x 16,383 is 268,402,689 pixels,
  // just under the general limit of 268,435,456, so only the lower limit passed as the third
  // argument can refuse that picture.
  const std::pair<ImageError, std::string> cases[] = {
      {ImageError("x", ImageFault::missing), "檔案不存在。"},
      {ImageError("x", ImageFault::folder), "這是一個資料夾，不是圖片檔案。"},
      {ImageError("x", ImageFault::unreadable), "無法讀取這個檔案，可能是沒有讀取權限。"},
      {ImageError("x", ImageFault::not_a_picture), "檔案的內容不是圖片，或不是可以讀取的圖片格式。"},
      {ImageError("x", ImageFault::damaged), "圖片的資料已損毀或不完整。"},
      {ImageError::too_large(30000, 30000),
       "圖片太大(30,000 x 30,000 像素)，最多只能讀取 268,435,456 像素、每邊最多 131,072 像素的圖片。"},
      // A kind of picture that must be decoded whole has a lower limit of its own.
      {ImageError::too_large(16383, 16383, 32537570),
       "圖片太大(16,383 x 16,383 像素)，最多只能讀取 32,537,570 像素、每邊最多 131,072 像素的圖片。"},
      {ImageError("x", ImageFault::not_a_file), "這不是一般的檔案(而是管道或裝置之類)，不能當作圖片讀取。"},
      {ImageError::too_much_metadata(300000000, 150000000),
       "圖片檔案附帶的資料(文字、色彩設定檔、標籤等)太大(300,000,000 位元組)，最多只能讀取 150,000,000 位元組。"},
      {ImageError::too_many_scans(257), "這張 JPEG 圖片分成太多次掃描(257 次以上)，最多只能讀取 256 次掃描的圖片。"},
      {ImageError("x"), "開啟圖片時發生錯誤。"},
  };
  for (const auto& [error, reason] : cases) {
    EXPECT_EQ(unreadable_picture_text("/home/reader/圖片/fake.png", error), head + reason);
  }
  // Without an error to explain, the text falls back to the same general reason as an error
  // without a fault.
  EXPECT_EQ(unreadable_picture_text("/home/reader/圖片/fake.png"), head + "開啟圖片時發生錯誤。");
}

TEST(ThemeLine, CommandValueInQuotesAndTheResetPrefix) {
  // The value goes between {" and "} unchanged, and an apostrophe is not escaped.
  EXPECT_EQ(theme_line(kSetToolBarColor, "#FF8800").text, "SetToolBarColor>{\"#FF8800\"}");
  EXPECT_EQ(theme_line(kSetBackground, "/home/u/it's here.png").text, "SetBackground>{\"/home/u/it's here.png\"}");
  // Each command's line gives its value back, unless the value holds what
  // the reader removes or refuses.
  for (const auto command : {kSetBackground, kSetBackgroundColor, kSetToolBarColor, kSetMainOptionsColor}) {
    EXPECT_TRUE(config::reads_back(theme_line(command, "#FF8800"))) << command;
  }
  // theme_line writes such values all the same, and only reads_back tells that the line would not
  // give them back. The apostrophe fails in one path, the > in the other.
  EXPECT_FALSE(config::reads_back(theme_line(kSetBackground, "/home/u/it's here.png")));
  EXPECT_FALSE(config::reads_back(theme_line(kSetBackground, "/home/u/a>b.png")));
  // The > belongs to the prefix. Without it, a search for SetBackground would also hit a longer
  // command that begins with the same letters.
  EXPECT_EQ(line_prefix(kSetBackground), "SetBackground>");
  EXPECT_EQ(line_prefix(kSetMainOptionsColor), "SetMainOptionsColor>");
}

TEST(AboutText, SixteenLinesWithTheVersionAndEightBlanksBeforeEveryText) {
  const std::vector<std::string> lines = about_text_lines("3.2.0");
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[1], "        萬卷匣");
  EXPECT_EQ(lines[2], "        版本v3.2.0");
  EXPECT_EQ(lines[6], "        銘謝:");
  EXPECT_EQ(lines[7], "        我自己");
  // The last line is eight blanks, not empty like the lines checked next, and still counts as one
  // of the 16.
  EXPECT_EQ(lines[15], std::string(8, ' '));
  for (std::size_t i : {0u, 3u, 5u, 12u, 14u}) EXPECT_EQ(lines[i], "") << i;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.empty() || line.starts_with("        ")) << line;
  }
  // These lines are checked only at their ends, so the wording between may change without breaking
  // the test.
  EXPECT_TRUE(lines[4].starts_with("        ~介面靈感來自") && lines[4].ends_with("~"));
  EXPECT_TRUE(lines[8].ends_with(" (技術支持)"));
  EXPECT_TRUE(lines[9].ends_with(" (同上)"));
  EXPECT_TRUE(lines[10].ends_with("(Icon)"));
  EXPECT_TRUE(lines[11].ends_with("(Debug)"));
  EXPECT_TRUE(lines[13].ends_with(" ~"));
  // The version is put in as given, with a v before it, so a suffix such as "-rc1" stays.
  EXPECT_EQ(about_text_lines("9.9.9-rc1")[2], "        版本v9.9.9-rc1");
}

}  // namespace
}  // namespace folio::settings
