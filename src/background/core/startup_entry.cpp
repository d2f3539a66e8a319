/*
 * Produces the text of an autostart entry and the arguments of a drive mapping as plain values,
 * leaving the writing and running to the caller. For the entry, autostart_entry_text embeds the
 * value from autostart_exec, which passes the program path through exec_argument. For a mapping,
 * net_use_arguments places a path into the command unchanged, so it must come from
 * network_path_argument first.
 */
#include "background/core/startup_entry.h"

#include <stdexcept>

#include "text/utf8.h"

namespace folio::background {

std::optional<std::filesystem::path> autostart_folder(const char* xdg_config_home, const char* home) {
  if (xdg_config_home && *xdg_config_home == '/') return std::filesystem::path(xdg_config_home) / "autostart";
  if (home && *home == '/') return std::filesystem::path(home) / ".config" / "autostart";
  return std::nullopt;
}

std::string exec_argument(std::string_view argument) {
  if (!text::is_valid_utf8(argument) || argument.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("a desktop entry cannot name a path that is not UTF-8 text");
  }
  // The quoting of the Exec key, and '%' doubled so it is no field code.
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The escapes of a string value, which readers undo before the quoting.
  std::string escaped;
  // This pass must come second, over the finished quoting: a "$" in the path is "\$" by now and
  // leaves as "\\$", and a single backslash ends as four.
  for (const char c : quoted) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string autostart_exec(const std::string& program) {
  if (program.find('%') == std::string::npos) return exec_argument(program) + " --background";
  // The shell receives the path as data in $0, never as script text, and the double quotes around
  // $0 keep a path with spaces in one piece. With "exec" the program takes over the shell's
  // process.
  return "/bin/sh -c " + exec_argument("exec \"$0\" --background") + " " + exec_argument(program);
}

std::string autostart_entry_text(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Folioware AutoRun\n"
         "Exec=" + autostart_exec(program) + "\n";
}

std::string network_path_argument(std::string_view path) {
  std::string with_doubles;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Skipping the second slash keeps a pair from being counted twice: "//nas/docs" becomes
    // "\\nas\docs". At the last character substr yields one character, so a single trailing slash
    // takes the other branch.
    if (path.substr(i, 2) == "//") {
      with_doubles += "\\\\";
      ++i;
    } else {
      with_doubles += path[i];
    }
  }
  std::string converted;
  for (const char c : with_doubles) converted += c == '/' ? '\\' : c;
  return converted;
}

std::vector<std::string> net_use_arguments(char letter, const std::string& converted_path) {
  return {"net", "use", std::string(1, letter) + ":", converted_path, "/persistent:yes"};
}

}  // namespace folio::background
