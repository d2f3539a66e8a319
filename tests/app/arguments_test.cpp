/*
 * Runs the command-line parser over a table of argument lists and compares the kind of result, the
 * error text and, for rows that parse, the three flags and the leftover arguments. The table goes
 * through one loop, so a new rule needs only a new row. A separate check holds the help text to
 * its exact wording, spacing and final line break.
 */
#include "app/arguments.h"

#include <gtest/gtest.h>

using folio::app::parse_arguments;
using Kind = folio::app::ParseResult::Kind;

namespace {

// Rows are filled by position, so the member order is part of the table. Trailing values may be
// left out: {{"--debug"}, Kind::parsed, false, false, true} sets debug_mode and leaves the last
// two empty.
struct Case {
  std::vector<std::string> args;
  Kind kind;
  bool no_background = false;
  bool background = false;
  bool debug_mode = false;
  std::vector<std::string> unrecognised = {};
  std::string error = {};
};

}  // namespace

TEST(ArgumentsParser, OptionsPrefixesAndUnrecognisedArguments) {
  const Case cases[] = {
      {{}, Kind::parsed},
      {{"--no-background", "--background", "--debug-mode"}, Kind::parsed, true, true, true},
      // Any "--" prefix that fits one option stands for it; repeats count once.
      {{"--deb", "--no", "--b", "--debug-mode"}, Kind::parsed, true, true, true},
      {{"--debug"}, Kind::parsed, false, false, true},
      // Only "--" prefixes: one dash with the same letters is unrecognised.
      {{"-debug", "x", "--nob", "-", "-1", "---x", "--x=1", "a b"},
       Kind::parsed, false, false, false, {"-debug", "x", "--nob", "-", "-1", "---x", "--x=1", "a b"}},
      // After "--" nothing is an option, "--" itself included.
      {{"x", "--", "--debug-mode"}, Kind::parsed, false, false, false, {"x", "--", "--debug-mode"}},
      {{"--he"}, Kind::help},
      {{"-h"}, Kind::help},
      {{"-hh"}, Kind::help},
      {{"--background", "--help", "--debug-mode=1"}, Kind::help},
      {{"--debug-mode=1"}, Kind::error, false, false, false, {}, "argument --debug-mode: ignored explicit argument '1'"},
      {{"--deb=1", "--help"}, Kind::error, false, false, false, {}, "argument --debug-mode: ignored explicit argument '1'"},
      {{"--background="}, Kind::error, false, false, false, {}, "argument --background: ignored explicit argument ''"},
      {{"-he"}, Kind::error, false, false, false, {}, "argument -h/--help: ignored explicit argument 'e'"},
      {{"--help=x"}, Kind::error, false, false, false, {}, "argument -h/--help: ignored explicit argument 'x'"},
      // An ambiguous prefix is reported before any option takes effect.
      {{"--help", "--=x"}, Kind::error, false, false, false, {},
       "ambiguous option: --=x could match --help, --no-background, --background, --debug-mode"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets keep argument borders visible in a failure: the single argument "a b" shows as [a
    // b], two arguments as [a][b].
    for (const auto& a : c.args) shown += "[" + a + "]";
    const auto result = parse_arguments(c.args);
    EXPECT_EQ(result.kind, c.kind) << shown;
    // Compared for every kind, so parsed and help rows also demand an empty error.
    EXPECT_EQ(result.error, c.error) << shown;
    // Help and error rows stop here: what an earlier --background did to the flags is left
    // unchecked.
    if (c.kind != Kind::parsed) continue;
    EXPECT_EQ(result.arguments.no_background, c.no_background) << shown;
    EXPECT_EQ(result.arguments.background, c.background) << shown;
    EXPECT_EQ(result.arguments.debug_mode, c.debug_mode) << shown;
    // Order counts here, as the vectors are compared element by element.
    EXPECT_EQ(result.arguments.unrecognised, c.unrecognised) << shown;
  }
}

TEST(ArgumentsParser, HelpTextListsTheOptionsUnderTheDescription) {
  EXPECT_EQ(folio::app::help_text("folioware"),
            "usage: folioware [-h] [--no-background] [--background] [--debug-mode]\n"
            "\n"
            "萬卷匣\u3000可用引數列表\n"
            "\n"
            "options:\n"
            "  -h, --help       show this help message and exit\n"
            "  --no-background  啟動時不連帶打開背景程式\n"
            "  --background     啟動時不繪製圖型界面僅打開背景程式\n"
            "  --debug-mode     以DebUG模式啟動\n");
}
