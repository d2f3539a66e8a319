#include "diagnostics/output_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/launch.h"
#include "runtime/log.h"
#include "runtime/process.h"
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
// The most room the text buffers keep between bursts.
constexpr std::size_t kRoomKept = 1024 * 1024;

struct CaptureState {
  std::mutex mutex;
  std::string text_box;
  bool box_alive = true;
  bool ready = false;
  bool flush_posted = false;  // a flush is posted, or follows on a timer
  std::string pending;  // text that the UI thread has not taken yet
  int read_end = -1;  // the pipe's reading end, non-blocking
  bool pipe_ended = false;  // every writer of the pipe has gone
  int former_out = -1;
  int former_err = -1;
  // The UI thread's own: text taken from `pending`, in the box up to `shown`.
  // The two buffers change places, so the writers append into room that is
  // there already, and no text is copied but into the box.
  std::string showing;
  std::size_t shown = 0;

  // Called with the mutex held: text for the box, or for the former stream
  // once the box has gone.
  void take(std::string_view bytes, bool error) {
    if (box_alive) {
      pending.append(bytes);
    } else {
      write_all(error ? former_err : former_out, bytes);
    }
  }

  // Called with the mutex held: moves what the pipe holds now into the box's
  // text, through `buffer`. False once every writer of the pipe has gone.
  bool drain(std::span<char> buffer) {
    while (!pipe_ended) {
      const ssize_t n = ::read(read_end, buffer.data(), buffer.size());
      if (n > 0) {
        take(std::string_view(buffer.data(), static_cast<std::size_t>(n)), false);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return true;
      } else {
        pipe_ended = true;
      }
    }
    return false;
  }

  // Reader thread: what the pipe received (writes of libraries and of the
  // toolkit, and of programs that share the descriptors).
  void read_pipe(const std::shared_ptr<CaptureState>& self) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (!drain(buffer)) break;
        post_flush(self);
      }
      pollfd wait{.fd = read_end, .events = POLLIN, .revents = 0};
      while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
      }
    }
    // The reading end is only read under the mutex, and no longer once the
    // pipe has ended.
    ::close(read_end);
  }

  // Any thread, with the log held: a unit of the program's own log. What the
  // pipe holds goes first, since it was written before: a thread that wrote
  // to a descriptor and then logs sees its text in that order.
  void logged(std::string_view text, bool error, const std::shared_ptr<CaptureState>& self) {
    std::lock_guard lock(mutex);
    std::array<char, 4096> buffer;
    drain(buffer);
    take(text, error);
    post_flush(self);
  }

  // Called with the mutex held.
  void post_flush(const std::shared_ptr<CaptureState>& self) {
    if (!ready || flush_posted || pending.empty()) return;
    flush_posted = true;
    tk::post_to(text_box, [self] { self->flush(self); });
  }

  // UI thread: what arrived so far, in one insert of at most kMostPerTurn
  // bytes. After an insert the next look comes a millisecond later on a
  // timer, and only a look that finds nothing new lets the writers post
  // again: so under a stream of output (a burst, or a backlog from while the
  // UI thread was busy) events, other timers and the redisplay are served
  // between inserts, where a stream of posted steps would keep them waiting.
  // (Not an idle callback: `update idletasks`, which the toolkit and the
  // program run, would then insert until the stream ends.)
  void flush(const std::shared_ptr<CaptureState>& self) {
    if (!box_alive) return;
    std::size_t cut = whole_characters(std::string_view(showing).substr(shown, kMostPerTurn));
    if (cut == 0) {
      std::lock_guard lock(mutex);
      // The first bytes of a character that the last text ended with go
      // before what came after them.
      if (shown < showing.size()) pending.insert(0, showing, shown);
      showing.swap(pending);
      shown = 0;
      pending.clear();
      if (pending.capacity() > kRoomKept) std::string().swap(pending);
      cut = whole_characters(std::string_view(showing).substr(0, kMostPerTurn));
      if (cut == 0) {
        flush_posted = false;
        return;
      }
    }
    const std::string_view text = std::string_view(showing).substr(shown, cut);
    shown += cut;
    tk::after(1, "debug output", [self] { self->flush(self); });
    tk::Text::at(text_box).append(text);
  }

  // UI thread, as the text box goes: the log and the former descriptors come
  // back, and what had not been shown goes to the former standard output.
  void box_gone() {
    {
      std::lock_guard lock(mutex);
      box_alive = false;
      write_all(former_out, std::string_view(showing).substr(shown));
      write_all(former_out, pending);
      showing.clear();
      pending.clear();
    }
    // Log units that come meanwhile find the box gone and go to the former
    // streams themselves.
    set_log_sink({});
    ::dup2(former_out, 1);
    ::dup2(former_err, 2);
    platform::set_child_output(-1, -1);
  }
};

OutputCapture::OutputCapture(const std::string& text_box) : state_(std::make_shared<CaptureState>()) {
  if (!tk::window_exists(text_box)) throw tk::TclError("bad window path name \"" + text_box + "\"");
  state_->text_box = text_box;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  state_->read_end = ends[0];
  state_->former_out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  state_->former_err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  // From here on descriptors 1 and 2 are the pipe's only writing ends (dup2
  // leaves them open across exec, as standard streams are).
  ::dup2(ends[1], 1);
  ::dup2(ends[1], 2);
  ::close(ends[1]);
  // Programs started from here on write where the program wrote before.
  platform::set_child_output(state_->former_out, state_->former_err);

  // The program's own log skips the pipe: its units go to the box directly.
  set_log_sink([state = state_](std::string_view text, bool error) { state->logged(text, error, state); });

  tk::on_destroy(text_box, [state = state_] { state->box_gone(); });
  runtime::start_thread("output capture", [state = state_] { state->read_pipe(state); });
}

void OutputCapture::ready() {
  std::lock_guard lock(state_->mutex);
  state_->ready = true;
  state_->post_flush(state_);
}

}  // namespace folio::diagnostics
