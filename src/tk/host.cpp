#include "tk/host.h"

#include <tk.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/log.h"
#include "runtime/process.h"
#include "tk/focus_repair.h"
#include "tk/host_internal.h"
#include "tk/window_manners.h"

namespace folio::tk {

using runtime::describe_exception;
using runtime::guarded;

// ---------------------------------------------------------------- Obj

Obj::Obj(Tcl_Obj* obj) : obj_(obj) {
  if (obj_) Tcl_IncrRefCount(obj_);
}
Obj::Obj(std::string_view text) : Obj(Tcl_NewStringObj(text.data(), static_cast<int>(text.size()))) {}
Obj::Obj(int value) : Obj(Tcl_NewIntObj(value)) {}
Obj::Obj(long value) : Obj(Tcl_NewLongObj(value)) {}
Obj::Obj(long long value) : Obj(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))) {}
Obj::Obj(double value) : Obj(Tcl_NewDoubleObj(value)) {}
Obj::Obj(const Obj& other) : Obj(other.obj_) {}
Obj::Obj(Obj&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
Obj& Obj::operator=(Obj other) noexcept {
  std::swap(obj_, other.obj_);
  return *this;
}
Obj::~Obj() {
  if (obj_) Tcl_DecrRefCount(obj_);
}

Obj Obj::boolean(bool value) { return Obj(Tcl_NewBooleanObj(value)); }

Obj Obj::list(std::initializer_list<Obj> items) { return list(std::vector<Obj>(items)); }

Obj Obj::list(const std::vector<Obj>& items) {
  Obj result(Tcl_NewListObj(0, nullptr));
  for (const Obj& item : items) Tcl_ListObjAppendElement(nullptr, result.get(), item.get() ? item.get() : Tcl_NewObj());
  return result;
}

Obj Obj::list(const std::vector<std::string>& items) {
  Obj result(Tcl_NewListObj(0, nullptr));
  for (const auto& item : items) Tcl_ListObjAppendElement(nullptr, result.get(), Obj(item).get());
  return result;
}

void ListBuilder::append(std::string_view text) {
  items_.push_back(Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}

ListBuilder::~ListBuilder() {
  for (Tcl_Obj* item : items_) {
    Tcl_IncrRefCount(item);
    Tcl_DecrRefCount(item);
  }
}

Obj ListBuilder::finish() {
  Obj result(Tcl_NewListObj(static_cast<int>(items_.size()), items_.data()));
  items_.clear();
  return result;
}

std::string Obj::str() const {
  if (!obj_) return {};
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj_, &length);
  return std::string(bytes, static_cast<std::size_t>(length));
}

namespace {
[[noreturn]] void throw_result(Tcl_Interp* ip) { throw TclError(Tcl_GetStringResult(ip)); }
}  // namespace

int Obj::to_int() const {
  int value = 0;
  if (Tcl_GetIntFromObj(interp(), obj_, &value) != TCL_OK) throw_result(interp());
  return value;
}

double Obj::to_double() const {
  double value = 0;
  if (Tcl_GetDoubleFromObj(interp(), obj_, &value) != TCL_OK) throw_result(interp());
  return value;
}

bool Obj::to_bool() const {
  int value = 0;
  if (Tcl_GetBooleanFromObj(interp(), obj_, &value) != TCL_OK) throw_result(interp());
  return value != 0;
}

bool Obj::truth() const {
  int value = 0;
  if (!obj_ || Tcl_GetBooleanFromObj(nullptr, obj_, &value) != TCL_OK) return false;
  return value != 0;
}

long long Obj::wide_or_zero() const {
  Tcl_WideInt value = 0;
  if (!obj_ || Tcl_GetWideIntFromObj(nullptr, obj_, &value) != TCL_OK) return 0;
  return value;
}

std::vector<Obj> Obj::to_list() const {
  int count = 0;
  Tcl_Obj** items = nullptr;
  if (!obj_) return {};
  if (Tcl_ListObjGetElements(interp(), obj_, &count, &items) != TCL_OK) throw_result(interp());
  return std::vector<Obj>(items, items + count);
}

// ---------------------------------------------------------------- host state

namespace {

struct Host {
  Tcl_Interp* interp = nullptr;
  Tcl_ThreadId ui_thread{};
  std::thread::id ui_thread_id;
};

Host g_host;
std::mutex g_host_mutex;         // guards g_alive transitions against posters
std::atomic<bool> g_alive{false};
std::atomic<std::uint64_t> g_name_counter{0};

// What runs when a widget goes, by widget path (paths are never reused).
std::map<std::string, std::vector<std::function<void()>>, std::less<>>& destroy_handlers() {
  static std::map<std::string, std::vector<std::function<void()>>, std::less<>> m;
  return m;
}

#ifdef FOLIOWARE_UI_THREAD_CHECK
[[noreturn]] void off_ui_thread() {
  std::fputs(
      "folioware: a Tcl/Tk call was made off the UI thread; only the UI thread may call the toolkit "
      "(hand the work over with tk::post or tk::post_to)\n",
      stderr);
  std::fflush(stderr);
  std::abort();
}
#endif

int bgerror_command(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string text = "[err]Tcl background error";
  if (objc >= 2) {
    text += ": ";
    text += Obj(objv[1]).str();
  }
  if (objc >= 3) {
    Tcl_Obj* key = Tcl_NewStringObj("-errorinfo", -1);
    Tcl_Obj* info = nullptr;
    Tcl_IncrRefCount(key);
    if (Tcl_DictObjGet(nullptr, objv[2], key, &info) == TCL_OK && info) {
      text += '\n';
      text += Obj(info).str();
    }
    Tcl_DecrRefCount(key);
  }
  log_error_text(text);
  return TCL_OK;
}

}  // namespace

namespace {

// Tk 8.6 runs a command named tkInit, when the application made one, in
// place of its own, to read its library scripts once the main window and
// the display exist. Ours runs the caller's step first, then reads the
// scripts just as Tk's own does.
struct DisplayOpen {
  const std::function<void()>* step = nullptr;
  bool ran = false;
  std::exception_ptr failure;
};

constexpr const char* kReadTkLibrary =
    "rename tkInit {}\n"
    "tcl_findLibrary tk $::tk_version $::tk_patchLevel tk.tcl TK_LIBRARY tk_library";

int tk_init_command(ClientData data, Tcl_Interp* ip, int, Tcl_Obj* const*) {
  auto* hook = static_cast<DisplayOpen*>(data);
  if (!hook->ran) {
    hook->ran = true;
    try {
      (*hook->step)();
    } catch (...) {
      hook->failure = std::current_exception();
    }
  }
  return Tcl_EvalEx(ip, kReadTkLibrary, -1, TCL_EVAL_GLOBAL);
}

}  // namespace

void init(const char* argv0, const std::function<void()>& display_open) {
  if (g_alive.load()) return;
  Tcl_FindExecutable(argv0 ? argv0 : "folioware");
  Tcl_Interp* ip = Tcl_CreateInterp();
  if (Tcl_Init(ip) != TCL_OK) {
    std::string error = Tcl_GetStringResult(ip);
    Tcl_DeleteInterp(ip);
    throw TclError("Tcl_Init: " + error);
  }
  DisplayOpen hook{&display_open};
  if (display_open) Tcl_CreateObjCommand(ip, "tkInit", tk_init_command, &hook, nullptr);
  // Tk reads its class and application name from ::argv.
  Tcl_SetVar2Ex(ip, "argv", nullptr, Obj::list({"-class", "Folioware", "-name", "folioware"}).get(), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(ip, "argc", nullptr, Tcl_NewIntObj(4), TCL_GLOBAL_ONLY);
  if (Tk_Init(ip) != TCL_OK) {
    std::string error = Tcl_GetStringResult(ip);
    Tcl_DeleteInterp(ip);
    if (hook.failure) std::rethrow_exception(hook.failure);
    throw TclError("Tk_Init: " + error);
  }
  if (display_open) {
    // Tk read its scripts itself: ours was not asked for.
    Tcl_CmdInfo unused;
    if (Tcl_GetCommandInfo(ip, "tkInit", &unused)) Tcl_DeleteCommand(ip, "tkInit");
    if (hook.failure) {
      Tcl_DeleteInterp(ip);
      std::rethrow_exception(hook.failure);
    }
    if (!hook.ran) display_open();
  }
  Tcl_SetVar2Ex(ip, "argv", nullptr, Tcl_NewObj(), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(ip, "argc", nullptr, Tcl_NewIntObj(0), TCL_GLOBAL_ONLY);
  {
    std::lock_guard lock(g_host_mutex);
    g_host.interp = ip;
    g_host.ui_thread = Tcl_GetCurrentThread();
    g_host.ui_thread_id = std::this_thread::get_id();
    g_alive = true;
  }
  const std::string handler = new_name("folio_bgerror");
  Tcl_CreateObjCommand(ip, handler.c_str(), bgerror_command, nullptr, nullptr);
  call({"interp", "bgerror", "", handler});
  watch_destroyed_focus_windows();
  watch_toplevels();
  watch_modal_dialogs();
}

bool alive() { return g_alive.load(); }

Tcl_Interp* interp() {
  if (!g_alive.load()) throw TclError("the toolkit is not running");
#ifdef FOLIOWARE_UI_THREAD_CHECK
  if (std::this_thread::get_id() != g_host.ui_thread_id) off_ui_thread();
#endif
  return g_host.interp;
}

bool on_ui_thread() { return g_alive.load() && std::this_thread::get_id() == g_host.ui_thread_id; }

namespace {
void drop_queued_steps();
}  // namespace

void shutdown() {
  Tcl_Interp* ip = nullptr;
  {
    std::lock_guard lock(g_host_mutex);
    if (!g_alive) return;
    g_alive = false;
    ip = g_host.interp;
    g_host.interp = nullptr;
  }
  drop_queued_steps();
  // Destroying "." first lets Tk tear its windows down in order.
  Tcl_Obj* words[2] = {Tcl_NewStringObj("destroy", -1), Tcl_NewStringObj(".", -1)};
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  Tcl_EvalObjv(ip, 2, words, TCL_EVAL_GLOBAL);
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  stop_watching_destroyed_focus_windows();
  stop_watching_toplevels();
  stop_watching_modal_dialogs();
  destroy_handlers().clear();
  Tcl_DeleteInterp(ip);
}

// ---------------------------------------------------------------- calls

Obj call(std::initializer_list<Obj> words) { return call(std::vector<Obj>(words)); }

Obj call(const std::vector<Obj>& words) {
  Tcl_Interp* ip = interp();
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Obj& w : words) objv.push_back(w.get() ? w.get() : Tcl_NewObj());
  if (Tcl_EvalObjv(ip, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) != TCL_OK) throw_result(ip);
  return Obj(Tcl_GetObjResult(ip));
}

std::string new_path(std::string_view parent, std::string_view kind) {
  std::string path(parent);
  if (path != ".") path += '.';
  path += kind;
  path += std::to_string(++g_name_counter);
  return path;
}

std::string new_name(std::string_view prefix) {
  return "::" + std::string(prefix) + "_" + std::to_string(++g_name_counter);
}

// ---------------------------------------------------------------- commands

namespace {

struct CommandData {
  CommandFn fn;
  std::string name;
  // A command may delete itself while it runs (a button that destroys its
  // own window): its data then goes once the outermost call has returned.
  int running = 0;
  bool deleted = false;
};

int run_command(ClientData data, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
  auto* command = static_cast<CommandData*>(data);
  ++command->running;
  try {
    Obj result = command->fn(Args(objv, static_cast<std::size_t>(objc)));
    Tcl_SetObjResult(ip, result.get() ? result.get() : Tcl_NewObj());
  } catch (...) {
    const std::string text = describe_exception(std::current_exception());
    log_error_text("Exception in command " + command->name + ":\n" + text);
    // The failure ends this command only: Tcl goes on as after a normal return,
    // and the trace is not reported a second time as a background error.
    Tcl_ResetResult(ip);
  }
  if (--command->running == 0 && command->deleted) delete command;
  return TCL_OK;
}

void free_command(ClientData data) {
  auto* command = static_cast<CommandData*>(data);
  if (command->running > 0) {
    command->deleted = true;
  } else {
    delete command;
  }
}

// The widget whose destruction a handler waits for.
struct DestroyWatch {
  std::string path;
  Tk_Window win;
};

void widget_destroyed(ClientData data, XEvent* event) {
  if (event->type != DestroyNotify) return;
  // Some widgets (a tray icon that a tray embeds) get a new X window while
  // they live on: only the toolkit's own destruction of the widget counts.
  auto* watch = static_cast<DestroyWatch*>(data);
  if (!(reinterpret_cast<Tk_FakeWin*>(watch->win)->flags & TK_ALREADY_DEAD)) return;
  // Also while shutdown() destroys every window: the handlers still run, but
  // the toolkit answers no calls any more.
  std::unique_ptr<DestroyWatch> owned(watch);
  const auto found = destroy_handlers().find(owned->path);
  if (found == destroy_handlers().end()) return;
  const std::vector<std::function<void()>> handlers = std::move(found->second);
  destroy_handlers().erase(found);
  for (const auto& handler : handlers) guarded("the destroy handler of " + owned->path, handler);
}

}  // namespace

Tk_Window tk_window_of(std::string_view path) {
  Tcl_Interp* ip = interp();
  Tk_Window main = Tk_MainWindow(ip);
  Tk_Window win = main ? Tk_NameToWindow(ip, std::string(path).c_str(), main) : nullptr;
  // Tk_NameToWindow leaves "bad window path name" in the result.
  if (!win) Tcl_ResetResult(ip);
  return win;
}

bool window_exists(std::string_view path) { return alive() && tk_window_of(path) != nullptr; }

void on_destroy(std::string_view path, std::function<void()> fn) {
  Tk_Window win = tk_window_of(path);
  if (!win) throw TclError("bad window path name \"" + std::string(path) + "\"");
  auto [entry, fresh] = destroy_handlers().try_emplace(std::string(path));
  if (fresh) Tk_CreateEventHandler(win, StructureNotifyMask, widget_destroyed, new DestroyWatch{std::string(path), win});
  entry->second.push_back(std::move(fn));
}

std::string command(CommandFn fn, std::string_view owner) {
  Tcl_Interp* ip = interp();
  auto* data = new CommandData{std::move(fn), new_name("folio_cmd")};
  const std::string name = data->name;
  Tcl_CreateObjCommand(ip, name.c_str(), run_command, data, free_command);
  // A command whose owner is no widget (any more) stays until deleted.
  if (!owner.empty() && tk_window_of(owner)) on_destroy(owner, [name] { delete_command(name); });
  return name;
}

std::string command(std::function<void()> fn, std::string_view owner) {
  return command(
      [fn = std::move(fn)](Args) {
        fn();
        return Obj();
      },
      owner);
}

void delete_command(const std::string& name) {
  if (g_alive) Tcl_DeleteCommand(interp(), name.c_str());
}

// ---------------------------------------------------------------- variables

Var::Var(Obj initial) : name_(new_name("folio_var")) { set(initial); }

Var::~Var() {
  if (g_alive && on_ui_thread()) Tcl_UnsetVar2(g_host.interp, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

Obj Var::get() const {
  Tcl_Obj* value = Tcl_GetVar2Ex(interp(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
  return value ? Obj(value) : Obj("");
}

void Var::set(const Obj& value) { set_var(name_, value); }

void set_var(const std::string& name, const Obj& value) {
  if (!Tcl_SetVar2Ex(interp(), name.c_str(), nullptr, value.get() ? value.get() : Tcl_NewObj(),
                     TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG)) {
    throw_result(interp());
  }
}

// ---------------------------------------------------------------- the queue

namespace {

struct StepEvent {
  Tcl_Event header;  // must come first
  std::function<void()>* fn;
};

int run_step(Tcl_Event* event, int flags) {
  // Steps run only in a full pass of the event loop (the main loop, update,
  // a box's wait), never in an idle-only pass, and never inside the
  // toolkit's own waits: while a call maps a window, or waits for a
  // selection or for the answer to a send, Tk serves window events only and
  // holds back every X event but the one it waits for. A step run there
  // would run inside that call, and a box it opened would wait for ever with
  // its clicks, keys and incoming sends held back.
  if (!(flags & TCL_FILE_EVENTS)) return 0;
  auto* step = reinterpret_cast<StepEvent*>(event);
  std::unique_ptr<std::function<void()>> fn(step->fn);
  step->fn = nullptr;
  if (fn && g_alive) guarded("UI-thread step", *fn);
  return 1;
}

// Steps still queued when the host goes would otherwise stay in this thread's
// event queue and run under the next host with whatever they captured long
// gone; they are deleted unrun.
void drop_queued_steps() {
  Tcl_DeleteEvents(
      +[](Tcl_Event* event, ClientData) {
        if (event->proc != run_step) return 0;
        delete reinterpret_cast<StepEvent*>(event)->fn;
        return 1;
      },
      nullptr);
}

}  // namespace

void post(std::function<void()> fn) {
  std::lock_guard lock(g_host_mutex);
  if (!g_alive) return;
  auto* event = static_cast<StepEvent*>(static_cast<void*>(ckalloc(sizeof(StepEvent))));
  event->header.proc = run_step;
  event->header.nextPtr = nullptr;
  event->fn = new std::function<void()>(std::move(fn));
  Tcl_ThreadQueueEvent(g_host.ui_thread, &event->header, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(g_host.ui_thread);
}

void post_to(std::string window, std::function<void()> step) {
  post([window = std::move(window), step = std::move(step)] {
    if (window_exists(window)) step();
  });
}

void post_and_wait(std::function<void()> fn) {
  if (on_ui_thread()) {
    guarded("UI-thread step", fn);
    return;
  }
  struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto waiter = std::make_shared<Waiter>();
  post([waiter, fn = std::move(fn)] {
    guarded("UI-thread step", fn);
    std::lock_guard lock(waiter->m);
    waiter->done = true;
    waiter->cv.notify_all();
  });
  std::unique_lock lock(waiter->m);
  // The host can go while we wait; a step then never runs.
  while (!waiter->cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return waiter->done; })) {
    if (!g_alive) return;
  }
}

// ---------------------------------------------------------------- timers and idle calls

namespace {

struct TimerStep {
  std::string where;
  std::function<void()> fn;
};

void run_timer_step(ClientData data) {
  const std::unique_ptr<TimerStep> step(static_cast<TimerStep*>(data));
  guarded(step->where, step->fn);
}

}  // namespace

void after(int ms, std::string where, std::function<void()> fn) {
  Tcl_CreateTimerHandler(ms, run_timer_step, new TimerStep{std::move(where), std::move(fn)});
}

IdleCall::IdleCall(std::string where, std::function<void()> fn) : where_(std::move(where)), fn_(std::move(fn)) {}

IdleCall::~IdleCall() {
  if (pending_) Tcl_CancelIdleCall(run, this);
}

void IdleCall::request() {
  if (pending_) return;
  pending_ = true;
  Tcl_DoWhenIdle(run, this);
}

void IdleCall::run(void* self) {
  auto* call = static_cast<IdleCall*>(self);
  call->pending_ = false;
  guarded(call->where_, call->fn_);
}

// ---------------------------------------------------------------- the event loop

void run_until(const std::function<bool()>& done) {
  // Another thread can make `done` true without queueing an event; a short
  // timer makes sure the loop looks again.
  while (g_alive && !done()) {
    Tcl_TimerToken wake = Tcl_CreateTimerHandler(20, +[](ClientData) {}, nullptr);
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
    Tcl_DeleteTimerHandler(wake);
  }
}

void process_pending() {
  while (g_alive && Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
  }
}

void main_loop() {
  while (g_alive && Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

}  // namespace folio::tk
