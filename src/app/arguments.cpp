/*
 * Turns the argument list into switches, a help request or an error message, and builds the usage
 * and help texts; printing and exiting are left to the caller. parse_arguments fills one
 * Classified entry per argument, at the same index, and its second loop reads those entries
 * together with the original strings. The entries point into kOptions, and options are told apart
 * by those addresses, so the table's order is part of the logic.
 */
#include "app/arguments.h"

#include <array>
#include <string_view>

namespace folio::app {

namespace {

struct Option {
  std::string_view name;
  std::string_view help;
};

// The switches in the order of the help text; the help option comes first.
constexpr std::array<Option, 4> kOptions{{
    {"--help", "show this help message and exit"},
    {"--no-background", "啟動時不連帶打開背景程式"},
    {"--background", "啟動時不繪製圖型界面僅打開背景程式"},
    {"--debug-mode", "以DebUG模式啟動"},
}};

constexpr std::string_view kDescription = "萬卷匣　可用引數列表";

// One argument once classified: an option (with the text after "=", if any),
// or nothing we know.
struct Classified {
  const Option* option = nullptr;
  // Kept apart from value because an empty value still counts: "--debug-mode=" sets this with
  // value "" and is refused.
  bool has_value = false;
  std::string value;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string label(const Option& option) {
  return option.name == "--help" ? "-h/--help" : std::string(option.name);
}

}  // namespace

ParseResult parse_arguments(const std::vector<std::string>& arguments) {
  ParseResult result;
  std::vector<Classified> classified(arguments.size());
  bool only_positional = false;
  // First every argument is classified, so an ambiguous prefix is reported
  // before any option takes effect.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    Classified& c = classified[i];
    if (only_positional || arg == "--") {
      // Stays set for the rest of the list, so "--" and everything after it keep a null option and
      // end up in unrecognised, even "--help".
      only_positional = true;
      continue;
    }
    if (arg.rfind("-h", 0) == 0) {
      // The help option, alone or with letters glued to it as short options.
      c.option = &kOptions[0];
      std::string rest = arg.substr(2);
      if (!rest.empty() && rest[0] == '=') {
        c.has_value = true;
        c.value = rest.substr(1);
      } else {
        // Repeated h letters only repeat the help option. "-hh" leaves no value, while "-hhx" has
        // rest "hx" and so the value "x", which the second loop reports as an error.
        const std::size_t other = rest.find_first_not_of('h');
        if (other != std::string::npos) {
          c.has_value = true;
          c.value = rest.substr(other);
        }
      }
      continue;
    }
    if (arg.rfind("--", 0) != 0) continue;
    const std::size_t eq = arg.find('=');
    // Without "=" eq is npos, and substr then takes the whole argument.
    const std::string prefix = arg.substr(0, eq);
    std::vector<const Option*> matches;
    for (const Option& option : kOptions) {
      if (option.name == prefix) {
        // A full name wins over prefix matches collected earlier.
        matches = {&option};
        break;
      }
      if (option.name.rfind(prefix, 0) == 0) matches.push_back(&option);
    }
    // The four names differ in their first letter after the dashes, so "--b" already selects
    // "--background". "--=x" gives the prefix "--", which matches all four and lands here.
    if (matches.size() > 1) {
      std::string names;
      for (const Option* m : matches) names += (names.empty() ? "" : ", ") + std::string(m->name);
      result.kind = ParseResult::Kind::error;
      result.error = "ambiguous option: " + arg + " could match " + names;
      return result;
    }
    if (matches.size() == 1) {
      c.option = matches[0];
      if (eq != std::string::npos) {
        c.has_value = true;
        c.value = arg.substr(eq + 1);
      }
    }
  }

  // Then the options take effect in command-line order.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Classified& c = classified[i];
    if (!c.option) {
      result.arguments.unrecognised.push_back(arguments[i]);
      continue;
    }
    // Tested before the help option, so "--help=1" is an error. The first argument that ends the
    // loop decides: "--help --debug-mode=1" returns help.
    if (c.has_value) {
      result.kind = ParseResult::Kind::error;
      result.error = "argument " + label(*c.option) + ": ignored explicit argument " + quoted(c.value);
      return result;
    }
    if (c.option == &kOptions[0]) {
      result.kind = ParseResult::Kind::help;
      return result;
    }
    if (c.option == &kOptions[1]) result.arguments.no_background = true;
    if (c.option == &kOptions[2]) result.arguments.background = true;
    if (c.option == &kOptions[3]) result.arguments.debug_mode = true;
  }
  return result;
}

std::string usage_text(const std::string& program) {
  return "usage: " + program + " [-h] [--no-background] [--background] [--debug-mode]\n";
}

std::string help_text(const std::string& program) {
  std::string text = usage_text(program) + "\n" + std::string(kDescription) + "\n\noptions:\n";
  for (const Option& option : kOptions) {
    std::string head = "  " + (option.name == "--help" ? std::string("-h, --help") : std::string(option.name));
    // The longest head, "  --no-background", has 17 characters, which leaves two spaces before its
    // help text. A name that makes the head longer than 19 would be cut.
    head.resize(19, ' ');
    text += head + std::string(option.help) + "\n";
  }
  return text;
}

}  // namespace folio::app
