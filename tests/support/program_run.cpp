#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "text/files.h"
#include "tk/host.h"

extern char** environ;

namespace folio::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProgramFolder::ProgramFolder() {
  fs::copy_file(FOLIOWARE_EXE, exe());
  fs::create_directories(dir() / "build");
}

ProgramRun::ProgramRun(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd) {
  static int counter = 0;
  const std::string stem = "/tmp/folio-e2e-run-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  out_ = stem + ".out";
  err_ = stem + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> words{exe.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
}

ProgramRun::~ProgramRun() {
  // A test that failed, or that a throw is leaving, says how its program
  // ended and what it printed.
  const bool still_running = running();
  if (::testing::Test::HasFailure() || std::uncaught_exceptions() > 0) {
    std::string how = "still ran";
    if (!still_running) {
      how = WIFEXITED(status_)     ? "ended with " + std::to_string(WEXITSTATUS(status_))
            : WIFSIGNALED(status_) ? "was ended by signal " + std::to_string(WTERMSIG(status_))
                                   : "ended";
    }
    try {
      std::cerr << "the program " << pid_ << " " << how << "; its output:\n"
                << out() << "\nits errors:\n" << err() << "\n";
    } catch (const std::exception&) {
      // Its files are gone: nothing more to say.
    }
  }
  if (still_running) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove(out_, ignored);
  fs::remove(err_, ignored);
}

bool ProgramRun::running() {
  if (reaped_) return false;
  const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

std::optional<int> ProgramRun::wait(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

void ProgramRun::kill(int signal) {
  if (reaped_) return;
  ::kill(pid_, signal);
  ::waitpid(pid_, &status_, 0);
  reaped_ = true;
}

std::string ProgramRun::out() const { return text::read_file(out_); }
std::string ProgramRun::err() const { return text::read_file(err_); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (tk::alive()) tk::process_pending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// Closes the connection to the display of the Tk application called `name`:
// the client that made the window through which it takes sends, as Tk's
// registry of applications on the root window names it. Through a
// connection of its own and without the toolkit, so any thread may call it.
// True when a client was ended.
bool end_application(const std::string& name) {
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, &screen_number),
                                                                  xcb_disconnect);
  if (xcb_connection_has_error(c.get())) return false;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return false;
  const std::string_view registry = "InterpRegistry";
  XcbReply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 1, registry.size(), registry.data()), nullptr),
      std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  XcbReply<xcb_get_property_reply_t> property(
      xcb_get_property_reply(
          c.get(), xcb_get_property(c.get(), 0, screens.data->root, atom->atom, XCB_ATOM_STRING, 0, 1 << 20), nullptr),
      std::free);
  if (!property) return false;
  // Entries "<window in hex> <name>", each ended by a NUL.
  std::string_view entries(static_cast<const char*>(xcb_get_property_value(property.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
  bool ended = false;
  while (!entries.empty()) {
    const std::size_t end = std::min(entries.find('\0'), entries.size());
    const std::string_view entry = entries.substr(0, end);
    entries.remove_prefix(std::min(end + 1, entries.size()));
    const std::size_t space = entry.find(' ');
    if (space == std::string_view::npos || entry.substr(space + 1) != name) continue;
    xcb_window_t window = 0;
    if (std::from_chars(entry.data(), entry.data() + space, window, 16).ec != std::errc()) continue;
    xcb_generic_error_t* error = xcb_request_check(c.get(), xcb_kill_client_checked(c.get(), window));
    ended = ended || error == nullptr;
    std::free(error);
  }
  return ended;
}

// Ends the application `name` unless disarmed within `limit`: Tk's send has
// no time limit of its own, but gives up within two seconds once the other
// end's connection is gone.
class SendWatch {
 public:
  SendWatch(std::string name, std::chrono::milliseconds limit)
      : thread_([this, name = std::move(name), limit] {
          std::unique_lock lock(mutex_);
          if (woken_.wait_for(lock, limit, [this] { return disarmed_; })) return;
          fired_ = true;
          lock.unlock();
          end_application(name);
        }) {}
  ~SendWatch() { disarm(); }
  SendWatch(const SendWatch&) = delete;
  SendWatch& operator=(const SendWatch&) = delete;

  // True when the limit passed first.
  bool disarm() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    woken_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool disarmed_ = false;
  bool fired_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

// Tk's send to `name`, given up on after `limit`.
std::string bounded_send(const std::string& name, const std::vector<std::string>& words,
                         std::chrono::milliseconds limit) {
  std::vector<tk::Obj> call{"send", name};
  for (const std::string& w : words) call.emplace_back(w);
  SendWatch watch(name, limit);
  std::string result;
  std::exception_ptr failure;
  try {
    result = tk::call(call).str();
  } catch (const tk::TclError&) {
    failure = std::current_exception();
  }
  if (watch.disarm()) {
    std::string script;
    for (const std::string& w : words) script += (script.empty() ? "" : " ") + w;
    const std::string what = "the application " + name + " did not answer \"" + script + "\" within " +
                             std::to_string(limit.count()) + " ms; its connection to the display was closed";
    // Also when the caller takes a failed send in its stride.
    ADD_FAILURE() << what;
    throw tk::TclError(what);
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace

std::optional<TkDriver> TkDriver::attach(pid_t pid, std::chrono::milliseconds timeout) {
  std::optional<TkDriver> found;
  wait_until(
      [&] {
        for (const tk::Obj& name : tk::call({"winfo", "interps"}).to_list()) {
          if (name.str().rfind("folioware", 0) != 0) continue;
          try {
            if (bounded_send(name.str(), {"pid"}, wait_limit()) == std::to_string(pid)) {
              found = TkDriver(name.str());
              return true;
            }
          } catch (const tk::TclError&) {
            // A name left behind by an application that has gone.
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::string TkDriver::send(const std::vector<std::string>& words) const {
  return bounded_send(name_, words, send_limit_);
}

std::vector<ShownBox> TkDriver::boxes() const {
  std::vector<ShownBox> out;
  try {
    for (const tk::Obj& child : tk::Obj(send({"winfo", "children", "."})).to_list()) {
      const std::string path = child.str();
      // A box: a toplevel of the program's class with a message label.
      if (send({"winfo", "class", path}) != "Folioware" || send({"winfo", "exists", path + ".msg"}) != "1") continue;
      if (send({"winfo", "ismapped", path}) != "1") continue;
      out.push_back({path, send({"wm", "title", path}), send({path + ".msg", "cget", "-text"})});
    }
  } catch (const tk::TclError&) {
    // The application went, or a box closed while we looked.
  }
  return out;
}

std::optional<ShownBox> TkDriver::wait_box(const std::string& title, std::chrono::milliseconds timeout) const {
  std::optional<ShownBox> found;
  wait_until(
      [&] {
        for (const ShownBox& box : boxes()) {
          if (box.title == title) found = box;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

void TkDriver::press(const ShownBox& box, const std::string& button) const {
  try {
    send({box.path + "." + button, "invoke"});
  } catch (const tk::TclError&) {
    // The program may end while it answers.
  }
}

bool TkDriver::main_window_mapped() const {
  try {
    return send({"winfo", "ismapped", "."}) == "1";
  } catch (const tk::TclError&) {
    return false;
  }
}

void ProgramTest::SetUp() {
  tk::init("folioware-e2e");
  tk::call({"tk", "appname", "e2e-driver"});
  folder_ = std::make_unique<ProgramFolder>();
  fs::copy_file(fs::path(FOLIOWARE_BINARY_DIR) / "build" / "assets_info.json", folder_->store(),
                fs::copy_options::overwrite_existing);
}

void ProgramTest::TearDown() {
  folder_.reset();
  tk::shutdown();
}

}  // namespace folio::testing
