// The about window's text and link addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::settings {

// The 16 lines of the rolling credits for `version`, empty ones included;
// every line that is not empty begins with 8 blanks. Line 3 reads
// "        版本v" and the version.
std::vector<std::string> about_text_lines(std::string_view version);

// The addresses of the links window's two buttons. The program has no web
// pages of its own yet, so both are names under the reserved ".example"
// domain, which leads to no one else's site.
inline constexpr const char* kDownloadPage = "https://folioware.example/download";
inline constexpr const char* kLicencePage = "https://folioware.example/license";

}  // namespace folio::settings
