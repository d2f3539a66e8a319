#include "diagnostics/output_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/launch.h"
#include "runtime/process.h"
#include "text/log.h"
#include "tk/basic_widgets.h"
#include "tk/host.h"

namespace folio::diagnostics {

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to go: the text is dropped
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Length of the longest prefix of `bytes` that does not end inside a UTF-8
// sequence, so that a character split across two reads is inserted whole.
std::size_t whole_characters(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace

// The most text one turn of the event loop puts into the box: a few
// milliseconds of the text widget's work.
constexpr std::size_t kMostPerTurn = 128 * 1024;

struct CaptureState {
  std::mutex mutex;
  std::string text_box;
  bool box_alive = true;
  bool ready = false;
  bool flush_posted = false;
  std::string pending;  // from `taken` on, text not yet in the box
  std::size_t taken = 0;
  int former_out = -1;
  int former_err = -1;

  // Reader thread: text from the pipe.
  void arrived(std::string_view bytes, const std::shared_ptr<CaptureState>& self) {
    std::unique_lock lock(mutex);
    if (!box_alive) {
      lock.unlock();
      write_all(former_out, bytes);
      return;
    }
    pending.append(bytes);
    post_flush(self);
  }

  // Called with the mutex held.
  void post_flush(const std::shared_ptr<CaptureState>& self) {
    if (!ready || flush_posted || pending.empty()) return;
    flush_posted = true;
    tk::post_to(text_box, [self] { self->flush(self); });
  }

  // UI thread: what arrived so far, in one insert of at most kMostPerTurn
  // bytes. A larger backlog (a burst of output while the UI thread was busy)
  // goes in over several turns of the event loop, each continued when the
  // loop is idle, so events, timers and the redisplay are served in between.
  void flush(const std::shared_ptr<CaptureState>& self) {
    std::string text;
    bool more = false;
    {
      std::lock_guard lock(mutex);
      flush_posted = false;
      if (!box_alive) return;
      const std::string_view waiting = std::string_view(pending).substr(taken);
      const std::size_t cut = whole_characters(waiting.substr(0, kMostPerTurn));
      text.assign(waiting.substr(0, cut));
      taken += cut;
      more = cut > 0 && whole_characters(waiting.substr(cut)) > 0;
      if (taken == pending.size()) {
        pending.clear();
        taken = 0;
      } else if (taken > kMostPerTurn && taken * 2 > pending.size()) {
        pending.erase(0, taken);
        taken = 0;
      }
      if (more) flush_posted = true;
    }
    if (more) Tcl_DoWhenIdle(flush_when_idle, new std::shared_ptr<CaptureState>(self));
    if (text.empty()) return;
    tk::Text::at(text_box).append(text);
  }

  static void flush_when_idle(ClientData data) {
    const std::unique_ptr<std::shared_ptr<CaptureState>> self(static_cast<std::shared_ptr<CaptureState>*>(data));
    runtime::guarded("debug output", [&] { (*self)->flush(*self); });
  }

  // UI thread, as the text box goes: the former descriptors come back, and
  // what had not been shown goes to the former standard output.
  void box_gone() {
    std::string rest;
    {
      std::lock_guard lock(mutex);
      box_alive = false;
      rest = pending.substr(taken);
      pending.clear();
      taken = 0;
    }
    flush_log();
    write_all(former_out, rest);
    ::dup2(former_out, 1);
    ::dup2(former_err, 2);
    platform::set_child_output(-1, -1);
  }
};

namespace {

void read_pipe(int fd, const std::shared_ptr<CaptureState>& state) {
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every writer has gone
    state->arrived(std::string_view(buffer.data(), static_cast<std::size_t>(n)), state);
  }
  ::close(fd);
}

}  // namespace

OutputCapture::OutputCapture(const std::string& text_box) : state_(std::make_shared<CaptureState>()) {
  if (!tk::window_exists(text_box)) throw tk::TclError("bad window path name \"" + text_box + "\"");
  state_->text_box = text_box;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  flush_log();
  state_->former_out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  state_->former_err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  // From here on descriptors 1 and 2 are the pipe's only writing ends (dup2
  // leaves them open across exec, as standard streams are).
  ::dup2(ends[1], 1);
  ::dup2(ends[1], 2);
  ::close(ends[1]);
  // Programs started from here on write where the program wrote before.
  platform::set_child_output(state_->former_out, state_->former_err);

  tk::on_destroy(text_box, [state = state_] { state->box_gone(); });
  const int read_end = ends[0];
  runtime::start_thread("output capture", [read_end, state = state_] { read_pipe(read_end, state); });
}

void OutputCapture::ready() {
  std::lock_guard lock(state_->mutex);
  state_->ready = true;
  state_->post_flush(state_);
}

}  // namespace folio::diagnostics
