#include "config/config_file.h"

#include "text/files.h"
#include "text/utf8.h"

namespace folio::config {

namespace {

// Far above any real config.ini, so a link to a device or a huge file of
// another kind is refused instead of filling the memory.
constexpr std::size_t kSizeLimit = std::size_t{64} << 20;

}  // namespace

text::SharedBytes read_config_text(const std::filesystem::path& cfg_path) {
  text::SharedBytes bytes = text::read_regular_file_shared(cfg_path, kSizeLimit);
  text::check_utf8(bytes.view());
  return bytes;
}

std::vector<std::string> read_config_lines(const std::filesystem::path& cfg_path) {
  std::vector<std::string> lines;
  for_each_config_line(read_config_text(cfg_path).view(), [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

void write_config_lines(const std::filesystem::path& cfg_path, const std::vector<std::string>& lines) {
  text::replace_file_atomically(cfg_path, text::join_crlf(lines));
}

}  // namespace folio::config
