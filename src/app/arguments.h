// The command line: three switches, the help option, unique "--" prefixes,
// and every other argument kept as unrecognised.
#pragma once

#include <string>
#include <vector>

namespace folio::app {

struct Arguments {
  bool no_background = false;
  bool background = false;
  bool debug_mode = false;
  // Arguments that are none of the options, as written, in order.
  std::vector<std::string> unrecognised;
};

struct ParseResult {
  enum class Kind { parsed, help, error };
  Kind kind = Kind::parsed;
  Arguments arguments;
  // For an error: the message that follows "<program>: error: ".
  std::string error;
};

// Parses the arguments after the program name.
ParseResult parse_arguments(const std::vector<std::string>& arguments);

// The usage line and the whole help text, for the program named `program`.
std::string usage_text(const std::string& program);
std::string help_text(const std::string& program);

}  // namespace folio::app
