// Values fixed once at start that many parts of the program read: the program
// folder, the configuration path, the schedules' file of marks and the
// command line. The version and the
// configuration header (`version`, `data()`) are in config/header.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "background/core/schedule_runner.h"

namespace folio::app {

// The program folder: the folder of the program file, as an absolute path.
const std::string& root_dir();
// root_dir() joined with "config.ini".
const std::string& cfg_path();

// Sets root_dir() and cfg_path() from the program folder. Start-up calls it
// once; tests call it to point the program at a folder of their own.
void set_program_folder(const std::filesystem::path& folder);

// The files in which the schedules keep the marks of the one-time schedules
// that opened their books, beyond the process. Start-up sets them beside the
// single-instance lock; unset (as in tests), the marks live in memory only.
void set_fired_marks_files(background::FiredMarksFiles files);
const background::FiredMarksFiles& fired_marks_files();

// The command line as the process got it (argv[0] first); read by the
// argument parser.
void set_command_line(int argc, char** argv);
const std::vector<std::string>& command_line();

}  // namespace folio::app
