// The program version and the configuration header that begins every
// config.ini the program creates or regenerates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::config {

// The program version, written into the header and shown by the about window.
inline constexpr std::string_view version = FOLIOWARE_VERSION;

// The 19 header lines for `program_version`, without line ends.
std::vector<std::string> header_lines(std::string_view program_version);

// The header of this version, every line ended by CR LF (built once).
const std::string& data();

}  // namespace folio::config
