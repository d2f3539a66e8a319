// Whole-file reading and crash-safe whole-file replacement.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace folio::text {

// Reads a whole file as bytes; throws std::system_error naming the path.
std::string read_file(const std::filesystem::path& path);

// Joins lines, ending each one (the last included) with CR LF.
std::string join_crlf(const std::vector<std::string>& lines);

// Replaces `path` by `bytes` atomically: a temporary file in the same folder is
// written, flushed to disk and renamed over the target, which keeps its mode
// (a new file gets the mode the umask allows). On failure the old file is
// untouched, no temporary file stays, and std::system_error is thrown.
void replace_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace folio::text
