// The general writers of config.ini.
//
// Wiring: the application object exposes each as a method of the same name
// that passes its configuration path (the program folder's config.ini), e.g.
//   bool Folioware::config_updater() { return config::config_updater(cfg_path); }
//   void Folioware::clean_config(const std::string& window) { config::clean_config(cfg_path, window); }
// No writer changes anything in memory: books, schedules and theme values
// follow the file only at the next parse (config_parser.h). All run on the
// UI thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace folio::config {

// Rewrites the file with every line stripped (blank and comment lines kept)
// and `new_line` appended last exactly as given. Lets every failure through
// (std::system_error, text::Utf8Error); a missing file is not created.
void write_new_line_to_config(const std::filesystem::path& cfg_path, std::string_view new_line);

// Deletes the lines that begin (or, with compare_from_end_to_start, end) with
// `startswith_string`, every one of them or only the first; blank lines that
// are not deleted as matches are dropped. Logs each deleted line. Returns
// false after logging a read or write failure.
bool delete_match_line_in_config(const std::filesystem::path& cfg_path, std::string_view startswith_string,
                                 bool delete_only_once = false, bool compare_from_end_to_start = false);

// Rewrites the file as a fresh header followed by every line that is neither
// blank nor a comment. Returns false after logging a failure.
bool config_updater(const std::filesystem::path& cfg_path);

// Writes the header into a new file when nothing stands at `cfg_path` (an
// empty file counts as something). Lets a failure through.
void create_config(const std::filesystem::path& cfg_path);

// Replaces the file by a bare header, then confirms or reports the failure in
// a box owned by the main window; `window` (a widget path) takes the focus
// back by force afterwards. The file is replaced as every rewrite replaces
// it: a symbolic link stays a link and the file keeps its mode. Without a
// file (or with a link that names nothing) the failure is reported and
// nothing is created.
void clean_config(const std::filesystem::path& cfg_path, const std::string& window);

}  // namespace folio::config
