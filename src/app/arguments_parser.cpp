/*
 * Applies the command line to the application object. Help and error outcomes are logged and end
 * the process with status 0 or 2, so the members change only after a successful parse.
 * Unrecognised arguments do not stop the start; they are reported last, once the switches are in
 * effect.
 */
#include <filesystem>
#include <string>

#include "app/arguments.h"
#include "app/folioware.h"
#include "app/program.h"
#include "runtime/log.h"
#include "runtime/process.h"
#include "tk/window.h"

namespace folio {

void Folioware::arguments_parser() {
  const std::vector<std::string>& line = app::command_line();
  const std::string program = line.empty() ? "folioware" : std::filesystem::path(line[0]).filename().string();
  // An empty command line has no program name to skip, and begin() + 1 would then pass the end.
  const app::ParseResult parsed = app::parse_arguments({line.empty() ? line.end() : line.begin() + 1, line.end()});
  switch (parsed.kind) {
    case app::ParseResult::Kind::help:
    {
      std::string help = app::help_text(program);
      help.pop_back();  // the log line brings its own line end
      log_line(help);
      runtime::exit_process(0);
    }
    case app::ParseResult::Kind::error:
      log_error_text(app::usage_text(program) + program + ": error: " + parsed.error);
      runtime::exit_process(2);
    case app::ParseResult::Kind::parsed:
      break;
  }
  args = parsed.arguments;
  if (args->background) {
    tk::Toplevel::existing(window).hide();
    start_background_only = true;
  }
  if (args->no_background) no_background = true;
  if (args->debug_mode) debug_mode = true;

  // Each argument gets its own log line, but the entries are gathered so that one box lists them
  // all.
  std::string entries;
  for (const std::string& argument : args->unrecognised) {
    const std::string entry = "未知的引數: " + argument + "\n";
    log_line("[warn]" + entry);
    entries += entry;
  }
  if (!entries.empty()) tk::show_info("引數讀取器", "以下引數無法被正確解析:\n" + entries, window);
}

}  // namespace folio
