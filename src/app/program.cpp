/*
 * Keeps the start values in file-local variables behind plain setters and getters. The getters
 * return references to those variables, so a later set call shows through a reference taken
 * earlier.
 */
#include "app/program.h"

namespace folio::app {

namespace {
std::string g_root_dir;
std::string g_cfg_path;
std::vector<std::string> g_command_line;
background::FiredMarksFiles g_fired_marks_files;
}  // namespace

const std::string& root_dir() { return g_root_dir; }
const std::string& cfg_path() { return g_cfg_path; }

void set_program_folder(const std::filesystem::path& folder) {
  g_root_dir = folder.string();
  g_cfg_path = (folder / "config.ini").string();
}

void set_fired_marks_files(background::FiredMarksFiles files) { g_fired_marks_files = std::move(files); }

const background::FiredMarksFiles& fired_marks_files() { return g_fired_marks_files; }

// Copies the arguments; an argc of 0 leaves an empty list.
void set_command_line(int argc, char** argv) { g_command_line.assign(argv, argv + argc); }

const std::vector<std::string>& command_line() { return g_command_line; }

}  // namespace folio::app
