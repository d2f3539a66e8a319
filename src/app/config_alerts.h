// The configuration parse with its boxes: what config::config_parser came to,
// shown to the user. The boxes belong to the window the parse was made for:
// the main window (".") at start-up and for the refresh button, the window
// whose change the parse follows otherwise.
#pragma once

#include <filesystem>
#include <string>

#include "config/config_parser.h"

namespace folio::app {

// Parses the file (config::config_parser) and, unless `no_alert`, shows what
// went wrong: a file that could not be created, or one that could not be read
// (then a second box says that the defaults hold), or else the report of the
// lines the parse could not use, which then ends with a line saying that
// they are not applied. The boxes belong to `owner` (a widget path).
void parse_config(const std::filesystem::path& cfg_path, const config::ParseTargets& targets, bool no_alert = false,
                  const std::string& owner = ".");

// Parses (with alerts when `alert`) and then, when `alert`, confirms in a box
// after which `window` (a widget path) takes the focus back.
void refresh_config(const std::filesystem::path& cfg_path, const config::ParseTargets& targets,
                    const std::string& window, bool alert = true);

}  // namespace folio::app
