// The toolkit host: one Tcl/Tk interpreter on the UI thread, calls whose words
// are Tcl_Obj values, C++ commands under generated names, and the UI-thread
// queue through which other threads hand work over.
//
// No user text is ever pasted into a script: every call passes its words as
// separate objects, and callbacks are C++ commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Tcl's own types, opaque here: only the toolkit layer's sources include
// Tcl's and Tk's headers.
struct Tcl_Obj;
struct Tcl_Interp;

namespace folio::tk {

// A Tcl error raised by a call; what() is the interpreter's result text.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A counted reference to a Tcl_Obj.
class Obj {
 public:
  Obj() = default;
  explicit Obj(Tcl_Obj* obj);
  Obj(std::string_view text);
  Obj(const std::string& text) : Obj(std::string_view(text)) {}
  Obj(const char* text) : Obj(std::string_view(text)) {}
  Obj(int value);
  Obj(long value);
  Obj(long long value);
  Obj(double value);
  Obj(const Obj& other);
  Obj(Obj&& other) noexcept;
  Obj& operator=(Obj other) noexcept;
  ~Obj();

  static Obj boolean(bool value);
  static Obj list(std::initializer_list<Obj> items);
  static Obj list(const std::vector<Obj>& items);
  static Obj list(const std::vector<std::string>& items);

  Tcl_Obj* get() const { return obj_; }
  bool empty() const { return obj_ == nullptr; }
  std::string str() const;
  int to_int() const;
  double to_double() const;
  bool to_bool() const;
  std::vector<Obj> to_list() const;
  // The value read as a truth value, as a checkbutton's variable holds it;
  // a value that is no boolean (or none) reads as false.
  bool truth() const;
  // The value read as a whole number; a value that is no number reads as 0.
  long long wide_or_zero() const;

 private:
  Tcl_Obj* obj_ = nullptr;
};

// Builds one list word by word, each text copied once into its Tcl_Obj
// (a list of many rows without an intermediate vector of strings).
class ListBuilder {
 public:
  explicit ListBuilder(std::size_t expected = 0) { items_.reserve(expected); }
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;
  ~ListBuilder();
  void append(std::string_view text);
  Obj finish();

 private:
  std::vector<Tcl_Obj*> items_;
};

// The words a C++ command was called with; the first is the command's name.
class Args {
 public:
  Args(Tcl_Obj* const* words, std::size_t count) : words_(words), count_(count) {}
  std::size_t size() const { return count_; }
  // The word at `i` (i < size()).
  Obj operator[](std::size_t i) const { return Obj(words_[i]); }

 private:
  Tcl_Obj* const* words_;
  std::size_t count_;
};

using CommandFn = std::function<Obj(Args args)>;

// Creates the interpreter on the calling thread, which becomes the UI thread,
// and loads Tk (a display is needed). The Tk class name is fixed so that the
// desktop groups the program's windows. Calling it again returns at once.
//
// `display_open`, when given, runs once during the call: as soon as Tk has
// opened the display, before it reads its own library scripts (or, with a
// Tk that offers no such point, before init returns). Work that start-up
// hands to other threads starts there, so that it overlaps the rest of Tk's
// start while the display's opening runs in a process of one thread: the
// input method reads its files character by character through stdio, which
// takes a lock for each character once the process has a second thread.
void init(const char* argv0 = nullptr, const std::function<void()>& display_open = {});

// True once init() ran and until shutdown() ran.
bool alive();
bool on_ui_thread();

// True while the toolkit runs, its main window exists and `path` names an
// existing widget. UI thread only.
bool window_exists(std::string_view path);

// Runs `fn` once, when the widget `path` is destroyed (also when its parent
// or the whole toolkit goes). Several handlers may watch one widget; they run
// in the order they were added, each behind the exception barrier. A path
// that names no widget now is an error (TclError). UI thread only.
void on_destroy(std::string_view path, std::function<void()> fn);

// Deletes the interpreter. Steps posted later do nothing; waiting callers
// return. Used by tests; the program itself ends through runtime::exit_process().
void shutdown();

// Calls a command whose words are objects; returns its result or throws
// TclError. UI thread only.
Obj call(std::initializer_list<Obj> words);
Obj call(const std::vector<Obj>& words);

// Names that are never reused: widget paths below `parent`, and names for
// commands and variables.
std::string new_path(std::string_view parent = ".", std::string_view kind = "w");
std::string new_name(std::string_view prefix);

// Registers `fn` as a Tcl command under a generated name and returns the name.
// The command runs behind the exception barrier: an exception ends only that
// command, its trace goes to standard error and the command returns an error
// to Tcl. When `owner` names a widget, the command is deleted with it.
std::string command(CommandFn fn, std::string_view owner = {});
// The same for callbacks that take no arguments and return nothing.
std::string command(std::function<void()> fn, std::string_view owner = {});
void delete_command(const std::string& name);

// A global Tcl variable under a generated name, for -textvariable and friends.
class Var {
 public:
  explicit Var(Obj initial = Obj(""));
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  ~Var();
  const std::string& name() const { return name_; }
  Obj get() const;
  std::string str() const { return get().str(); }
  bool truth() const { return get().truth(); }
  void set(const Obj& value);

 private:
  std::string name_;
};

// Sets the global Tcl variable `name` (one that a widget shows, such as an
// entry's -textvariable) to `value`.
void set_var(const std::string& name, const Obj& value);

// Runs `fn` on the UI thread, in the order posted, also inside nested event
// loops (a box's wait), but never inside a toolkit call that waits on its
// own (mapping a window, a send): the step runs once that call returned.
// From the UI thread itself the step is queued too. After shutdown a posted
// step does nothing.
void post(std::function<void()> fn);

// Runs `step` on the UI thread, queued like post(), only if the widget
// `window` still exists when the step comes to run ("." is the main window).
// Any thread.
void post_to(std::string window, std::function<void()> step);

// Runs `fn` on the UI thread and waits until it ran. On the UI thread it runs
// at once. Returns without running it once the host is gone.
void post_and_wait(std::function<void()> fn);

// Runs `fn` once, `ms` milliseconds from now or later, from the UI thread's
// event loop (a timer: never inside `update idletasks`). It runs behind the
// exception barrier, which names `where`. UI thread only.
void after(int ms, std::string where, std::function<void()> fn);

// A step that runs once the event loop has nothing else to do (an idle
// call, so also inside `update idletasks`). Asking for it again while it
// waits does nothing; destroying the IdleCall cancels a step that has not
// run yet. The step runs behind the exception barrier, which names `where`.
// UI thread only.
class IdleCall {
 public:
  IdleCall(std::string where, std::function<void()> fn);
  IdleCall(const IdleCall&) = delete;
  IdleCall& operator=(const IdleCall&) = delete;
  ~IdleCall();
  void request();
  bool pending() const { return pending_; }

 private:
  static void run(void* self);
  std::string where_;
  std::function<void()> fn_;
  bool pending_ = false;
};

// Runs the event loop until `done` returns true (checked after each event).
void run_until(const std::function<bool()>& done);
// Processes pending events without waiting.
void process_pending();
// Runs the event loop while the main window exists.
void main_loop();

}  // namespace folio::tk
