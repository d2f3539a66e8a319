#include "books/row_fill.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tk/window.h"

namespace folio::books {

struct RowFill::State : std::enable_shared_from_this<State> {
  std::string list;
  MakeRow make_row;
  std::function<void()> after_slice;
  // The books whose rows are not in the list yet, from position `next` on.
  BooksDict pending;
  std::size_t next = 0;
  std::optional<tk::Timer> timer;

  void put(std::size_t count) {
    count = std::min(count, pending.size() - next);
    std::vector<tk::Obj> words{list, "insert", "end"};
    words.reserve(3 + count);
    auto it = pending.begin() + static_cast<std::ptrdiff_t>(next);
    for (std::size_t i = 0; i < count; ++i, ++it) words.emplace_back(make_row(it->first, it->second));
    tk::call(words);
    next += count;
    if (after_slice) after_slice();
  }

  void turn() {
    timer.reset();
    const auto until = std::chrono::steady_clock::now() + kTurnBudget;
    do {
      put(kSliceRows);
    } while (next < pending.size() && std::chrono::steady_clock::now() < until);
    schedule();
  }

  // The next turn, or the end of the fill.
  void schedule() {
    if (next >= pending.size()) return stop();
    // A timer, not a step queued at once: the window is drawn and the
    // events are served in between.
    timer = tk::after(
        1,
        [weak = weak_from_this()] {
          if (const auto state = weak.lock()) state->turn();
        },
        list);
  }

  void stop() {
    if (timer) tk::cancel_timer(*timer);
    timer.reset();
    pending = BooksDict();
    next = 0;
  }
};

RowFill::RowFill(std::string list, MakeRow make_row, std::function<void()> after_slice)
    : state_(std::make_shared<State>()) {
  state_->list = std::move(list);
  state_->make_row = std::move(make_row);
  state_->after_slice = std::move(after_slice);
}

RowFill::~RowFill() { stop(); }

RowFill& RowFill::operator=(RowFill&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

void RowFill::start(BooksDict books) {
  stop();
  state_->pending = std::move(books);
  if (state_->pending.empty()) return;
  state_->put(kSliceRows);
  state_->schedule();
}

void RowFill::finish() {
  if (!state_ || state_->next >= state_->pending.size()) return;
  state_->put(state_->pending.size() - state_->next);
  state_->stop();
}

void RowFill::stop() {
  if (state_) state_->stop();
}

}  // namespace folio::books
