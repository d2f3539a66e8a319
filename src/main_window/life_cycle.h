// Showing, hiding and ending the main window (the Tk root "."). Callable from
// any thread where noted: off the UI thread the work is handed to it with
// tk::post, and a step that arrives once the main window is gone (the event
// loop has ended) does nothing.
#pragma once

namespace folio::main_window {

// Shows the main window again and brings it forward (Toplevel::show). Always goes through the UI-thread
// queue, also on the UI thread, and returns without waiting. Any thread.
void show_main_window();

// Hides the main window (withdraw); nothing is destroyed. Meant for the UI
// thread (the close handler); from another thread it is handed over.
void hide_main_window();

// Destroys the main window, which ends the event loop. Any thread.
void destroy_main_window();

// Destroys the main window, leaves the event loop and ends the process with
// status 0. On the UI thread it does not return; from another thread it hands
// the steps over and returns.
void quit_program();

// True while the main window exists (the event loop runs or can run).
bool main_window_exists();

}  // namespace folio::main_window
