// Values fixed once at start that many parts of the program read: the program
// folder, the configuration path and the command line. The version and the
// configuration header (`version`, `data()`) are in config/header.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace folio::app {

// The program folder: the folder of the program file, as an absolute path.
const std::string& root_dir();
// root_dir() joined with "config.ini".
const std::string& cfg_path();

// Sets root_dir() and cfg_path() from the program folder. Start-up calls it
// once; tests call it to point the program at a folder of their own.
void set_program_folder(const std::filesystem::path& folder);

// The command line as the process got it (argv[0] first); read by the
// argument parser.
void set_command_line(int argc, char** argv);
const std::vector<std::string>& command_line();

}  // namespace folio::app
