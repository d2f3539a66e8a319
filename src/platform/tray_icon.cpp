#include "platform/tray_icon.h"

#include <glib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/gio_library.h"

namespace folio::platform {

struct TrayLoop::State {
  GMainContext* context = g_main_context_new();
  std::atomic<bool> quit{false};
  std::mutex mutex;
  std::exception_ptr failure;
  // Steps waiting for the loop, oldest first. They pass through this queue
  // under the mutex rather than inside the idle source, so the hand-over
  // between threads is one that thread checkers see.
  std::deque<std::function<void()>> steps;

  ~State() { g_main_context_unref(context); }
};

TrayLoop::TrayLoop() : state_(std::make_shared<State>()) {}

TrayLoop::~TrayLoop() { quit(); }

void TrayLoop::post(std::function<void()> step) {
  if (state_->quit) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->steps.push_back(std::move(step));
  }
  // An idle source, never g_main_context_invoke(): that one runs the step at
  // once on a caller that can take the context, which before run() is any
  // thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      // Each source runs the oldest waiting step. The state outlives its
      // sources: they go with its context.
      [](gpointer data) -> gboolean {
        auto* state = static_cast<State*>(data);
        std::function<void()> step;
        {
          std::lock_guard lock(state->mutex);
          if (state->steps.empty()) return G_SOURCE_REMOVE;
          step = std::move(state->steps.front());
          state->steps.pop_front();
        }
        if (!state->quit) {
          try {
            step();
          } catch (...) {
            std::lock_guard lock(state->mutex);
            if (!state->failure) state->failure = std::current_exception();
            state->quit = true;
          }
        }
        return G_SOURCE_REMOVE;
      },
      state_.get(), nullptr);
  g_source_attach(source, state_->context);
  g_source_unref(source);
}

void TrayLoop::run() {
  g_main_context_push_thread_default(state_->context);
  struct Pop {
    GMainContext* context;
    ~Pop() { g_main_context_pop_thread_default(context); }
  } pop{state_->context};
  while (!state_->quit) g_main_context_iteration(state_->context, TRUE);
  std::exception_ptr failure;
  {
    std::lock_guard lock(state_->mutex);
    failure = state_->failure;
  }
  if (failure) std::rethrow_exception(failure);
}

void TrayLoop::quit() {
  state_->quit = true;
  g_main_context_wakeup(state_->context);
}

void TrayLoop::fail(std::exception_ptr error) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->failure) state_->failure = std::move(error);
  }
  quit();
}

bool TrayLoop::quitting() const { return state_->quit; }

void* TrayLoop::context() const { return state_->context; }

std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info{};
    if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      gchar* escaped = gio().g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return std::nullopt;
}
}  // namespace folio::platform
