// The start-up entry (a freedesktop autostart entry that starts the program
// with "--background" at log-in) and the argument lists of the network-drive
// mapping, as text: no file is touched and no program started here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio::background {

// The entry's file name inside the autostart folder.
inline constexpr std::string_view kAutostartFileName = "folioware-autorun.desktop";

// $XDG_CONFIG_HOME/autostart, or $HOME/.config/autostart when that variable
// is unset, empty or not an absolute path. Empty when neither is usable.
std::optional<std::filesystem::path> autostart_folder(const char* xdg_config_home, const char* home);

// One argument of an Exec key: in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash, '%' doubled, then written with the escapes of a
// string value (backslash, line end, tab, carriage return). Throws
// std::invalid_argument for text that is not UTF-8 or holds a NUL.
std::string exec_argument(std::string_view argument);

// The Exec value that starts the program file `program` with "--background":
// the quoted path and the option. GIO looks for the program that the first
// word names before it turns "%%" back into "%", and so refuses the entry of
// a path holding "%"; such a path goes to /bin/sh as its $0 instead, in a
// later word, where GIO and every other reader give it back whole.
std::string autostart_exec(const std::string& program);

// The whole entry for the program file `program`, lines ended by "\n".
std::string autostart_entry_text(const std::string& program);

// Turns a folder path as the folder dialog gives it into the form the net
// command takes: each "//" becomes two backslashes, then each "/" one.
std::string network_path_argument(std::string_view path);

// The argument vector of one mapping attempt: net use LETTER: PATH
// /persistent:yes, each argument alone.
std::vector<std::string> net_use_arguments(char letter, const std::string& converted_path);

}  // namespace folio::background
