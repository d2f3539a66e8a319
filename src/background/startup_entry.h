// The start-up entry and the network drive, with their boxes (UI thread).
// The application object's add_folioware_to_background_program and
// mount_network_drive call these (src/app/background_program.cpp).
#pragma once

#include <chrono>
#include <string>

namespace folio::background {

// The Tips box, then the autostart entry for `program` written atomically
// (its folder made when missing), then the success box; `window` takes the
// focus back. Throws when the entry cannot be written.
void add_to_startup(const std::string& window, const std::string& program);

// The notice and the log line, then `net use` for each drive letter from A
// until one succeeds, each attempt ended after `attempt_timeout`; the box
// names the letter taken or the last failure. The box belongs to `window`,
// the window that asked, while it exists, and gives it the focus back. Any
// thread.
void map_network_drive(const std::string& window, const std::string& path,
                       std::chrono::milliseconds attempt_timeout = std::chrono::seconds(15));

}  // namespace folio::background
