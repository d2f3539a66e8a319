// The steps of the start-up sequence that src/main.cpp runs in order.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <functional>
#include <string>

namespace folio {
class AssetsUtil;
}  // namespace folio

namespace folio::app {

// Creates the toolkit for start-up's own boxes, keeping the root window
// hidden until the application object shows it. `display_open` runs once,
// when the toolkit has opened the display (tk::init).
void open_toolkit(const std::function<void()>& display_open = {});

// The asset step of start-up (AssetsUtil::full_process) with its boxes, which
// have no owner: the question before extracting again over an assets folder
// that does not match, the confirmation of that extraction, and the error box
// when start-up may not go on. True when it may.
bool prepare_assets(AssetsUtil& assets);

// The second start's probe: asks the running instance on the command port
// to show its window and prints the reply line. When the socket fails it
// prints nothing and returns the text of the error box to show. Throws when
// the reply is not valid UTF-8.
std::optional<std::string> run_startup_probe(int port = 1216);

// The boxes for a failure that escaped the application object: the error box
// (its text depends on whether `elapsed` reached 5 seconds) and then the
// "Traceback" box. Both belong to the main window while it exists.
void report_construction_failure(const std::exception_ptr& error, std::chrono::steady_clock::duration elapsed);

}  // namespace folio::app
