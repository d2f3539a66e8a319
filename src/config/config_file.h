// The file rules every reader and writer of config.ini follows: the file is
// read whole as strict UTF-8 and split at CR LF, LF or a lone CR; each line is
// stripped of Unicode white space at both ends; a rewrite ends every line, the
// last one included, with CR LF and replaces the file atomically, so a crash
// or a full disk never leaves a torn or empty file. Nothing is added ahead of
// the first line, and a byte-order mark already there is an ordinary
// character of line 1, so it stays where it is.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "text/files.h"
#include "text/utf8.h"

namespace folio::config {

// The whole text of `cfg_path`, in memory of its own that the caller may
// change in place and keep. Throws std::system_error when the file cannot be
// read or is no regular file of at most 64 MiB (a FIFO, a device, a folder),
// and text::Utf8Error when it is not valid UTF-8.
text::SharedBytes read_config_text(const std::filesystem::path& cfg_path);

// Calls `fn` with a view of each line of `config_text`, stripped, in order.
template <typename Fn>
void for_each_config_line(std::string_view config_text, Fn&& fn) {
  text::for_each_line(config_text, [&](std::string_view line) { fn(text::strip(line)); });
}

// The lines of `cfg_path`, each stripped; throws as read_config_text.
std::vector<std::string> read_config_lines(const std::filesystem::path& cfg_path);

// Replaces `cfg_path` by `lines`, each followed by CR LF. Throws
// std::system_error; the old file then stays as it was.
void write_config_lines(const std::filesystem::path& cfg_path, const std::vector<std::string>& lines);

// Blank: empty after stripping. Comment: the stripped text begins with "#".
inline bool is_blank(std::string_view stripped) { return stripped.empty(); }
inline bool is_comment(std::string_view stripped) { return !stripped.empty() && stripped.front() == '#'; }

}  // namespace folio::config
