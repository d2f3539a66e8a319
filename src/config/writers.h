// The general writers of config.ini.
//
// Wiring: the application object exposes each as a method of the same name
// that passes its configuration path (the program folder's config.ini), e.g.
//   bool Folioware::config_updater() { return config::config_updater(cfg_path); }
// (clean_config through settings::clean_config, which shows its box).
// No writer changes anything in memory: books, schedules and theme values
// follow the file only at the next parse (config_parser.h). All run on the
// UI thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "config/line_check.h"
#include "config/line_reader.h"

namespace folio::config {

// Rewrites the file with every line stripped (blank and comment lines kept)
// and the new line's text appended last exactly as given. A line that would
// not read back as meant (line_check.h) is refused with UnreadableLine
// before the file is read. Lets every failure through (UnreadableLine,
// std::system_error, text::Utf8Error); the file then stays as it was, and a
// missing file is not created.
void write_new_line_to_config(const std::filesystem::path& cfg_path, const NewLine& new_line);

// Deletes the lines that begin (or, with compare_from_end_to_start, end) with
// `startswith_string`, every one of them or only the first; blank lines that
// are not deleted as matches are dropped. Logs each deleted line. Returns
// false after logging a read or write failure.
bool delete_match_line_in_config(const std::filesystem::path& cfg_path, std::string_view startswith_string,
                                 bool delete_only_once = false, bool compare_from_end_to_start = false);

// Deletes every line that the reader takes as `command`, matched as the
// reader matches it (the line stripped, the name in any case), and drops
// blank lines; every other line stays. Logs each deleted line as
// delete_match_line_in_config does. Returns false after logging a read or
// write failure; the file then stays as it was.
bool delete_command_lines(const std::filesystem::path& cfg_path, Command command);

// Rewrites the file as a fresh header followed by every line that is neither
// blank nor a comment. Returns false after logging a failure.
bool config_updater(const std::filesystem::path& cfg_path);

// Writes the header into a new file when nothing stands at `cfg_path` (an
// empty file counts as something). Lets a failure through.
void create_config(const std::filesystem::path& cfg_path);

// What clean_config did.
struct CleanOutcome {
  bool cleaned = false;
  // When not cleaned: what failed, as runtime::failure_text describes it.
  std::string failure;
};

// Replaces the file by a bare header. The file is replaced as every rewrite
// replaces it: a symbolic link stays a link and the file keeps its mode.
// Without a file (or with a link that names nothing) it fails and nothing is
// created. Shows nothing: the settings' reset (settings::clean_config)
// confirms or reports it in a box.
CleanOutcome clean_config(const std::filesystem::path& cfg_path);

}  // namespace folio::config
