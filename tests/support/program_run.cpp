#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "text/files.h"
#include "tk/host.h"

extern char** environ;

namespace folio::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProgramFolder::ProgramFolder() {
  char pattern[] = "/tmp/folio-e2e-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  fs::copy_file(FOLIOWARE_EXE, exe());
  fs::create_directories(dir_ / "build");
}

ProgramFolder::~ProgramFolder() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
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
  if (!reaped_) {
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

std::optional<TkDriver> TkDriver::attach(pid_t pid, std::chrono::milliseconds timeout) {
  std::optional<TkDriver> found;
  wait_until(
      [&] {
        for (const tk::Obj& name : tk::call({"winfo", "interps"}).to_list()) {
          if (name.str().rfind("folioware", 0) != 0) continue;
          try {
            if (tk::call({"send", name, "pid"}).str() == std::to_string(pid)) {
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
  std::vector<tk::Obj> call{"send", name_};
  for (const std::string& w : words) call.emplace_back(w);
  return tk::call(call).str();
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
