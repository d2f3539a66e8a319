// Keeps Tk's record of the window that holds a display's keyboard focus from
// outliving that window.
#pragma once

namespace folio::tk {

// Installed by init() and removed by shutdown(), on the UI thread.
void watch_destroyed_focus_windows();
void stop_watching_destroyed_focus_windows();

}  // namespace folio::tk
