/*
 * Starts wmdocker and then openbox, and judges each start by what shows on the display. An owned
 * selection tells that a program is up, and xdotool's search for the window named Docker tells
 * whether it is mapped and how wide it is. The destructor ends them in the same order and waits
 * for each selection to be released.
 */
#include "support/system_tray.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/desktop.h"
#include "support/run_capture.h"
#include "support/window_manager.h"

namespace folio::testing {

namespace {

bool shown() {
  return !run_capture({"xdotool", "search", "--onlyvisible", "--name", "^Docker$"}).out.empty();
}

}  // namespace

bool SystemTray::present() { return selection_owned("_NET_SYSTEM_TRAY_S0"); }

int SystemTray::width() {
  const Captured found = run_capture({"xdotool", "search", "--name", "^Docker$", "getwindowgeometry"});
  const auto at = found.out.find("Geometry: ");
  // "Geometry: " is ten characters long and atoi stops at the "x", so "Geometry: 48x24" gives 48.
  return at == std::string::npos ? 0 : std::atoi(found.out.c_str() + at + 10);
}

SystemTray::SystemTray(int icon_size) {
  tray_ = start_quietly({"wmdocker", "-iconsize", std::to_string(icon_size)});
  if (tray_ < 0) throw std::runtime_error("wmdocker could not be started");
  if (!wait_for([] { return present(); })) {
    // No destructor runs for a constructor that throws, so a process already started has to be
    // ended here.
    end_process(tray_);
    throw std::runtime_error("wmdocker did not take the tray selection");
  }
  // openbox comes second: it docks the windows that exist when it starts,
  // while a dock application that starts during its own start can be lost.
  window_manager_ = start_quietly({"openbox", "--sm-disable"});
  if (window_manager_ < 0 || !wait_for([] { return selection_owned("WM_S0") && shown(); })) {
    end_process(window_manager_);
    end_process(tray_);
    throw std::runtime_error("openbox did not dock wmdocker");
  }
}

SystemTray::~SystemTray() {
  end_process(tray_);
  wait_for([] { return !present(); });
  end_process(window_manager_);
  wait_for([] { return !selection_owned("WM_S0"); });
}

}  // namespace folio::testing
