// Helpers for tests that read and write config.ini in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "text/utf8.h"

namespace folio::testing {

// The UTF-8 byte-order mark.
inline const std::string kBom = "\xEF\xBB\xBF";

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lines each followed by CR LF, as every rewrite writes them.
inline std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// The log lines written to standard output while `fn` ran.
template <class Fn>
std::vector<std::string> logged_lines(Fn&& fn) {
  ::testing::internal::CaptureStdout();
  try {
    fn();
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(out.substr(start, nl - start));
  }
  if (start < out.size()) lines.push_back(out.substr(start));
  return lines;
}

// A path whose own name is fine to read but whose temporary sibling name is
// too long for the file system, so a rewrite fails while the read succeeds
// (this holds for root too).
inline std::filesystem::path unwritable_config(const std::filesystem::path& dir) {
  return dir / std::string(250, 'c');
}

}  // namespace folio::testing
