// Puts the rows of many books into a list a slice at a time.
//
// A list measures every row it takes (for its horizontal scrolling), which
// for a hundred thousand rows takes longer than a window may stand still. A
// RowFill puts the rows in with few calls, in slices of `kSliceRows`: one
// slice at once, so that the first rows are there when the window shows,
// then as many slices per turn of the event loop as fit in `kTurnBudget`, the
// next turn on a timer, so that the window is drawn and events are served in
// between. UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "books/core/book_registry.h"

namespace folio::books {

class RowFill {
 public:
  static constexpr std::size_t kSliceRows = 500;
  static constexpr std::chrono::milliseconds kTurnBudget{15};

  // The text of a book's row.
  using MakeRow = std::function<std::string(std::string_view name, const BookView& entry)>;

  RowFill() = default;
  // Fills the list widget `list`; `after_slice`, when given, runs after each
  // slice (after the rows of the slice were put in).
  RowFill(std::string list, MakeRow make_row, std::function<void()> after_slice = {});
  // Stops the fill.
  ~RowFill();
  RowFill(RowFill&&) noexcept = default;
  RowFill& operator=(RowFill&& other) noexcept;

  // Stops a fill under way and starts putting the rows of `books` in, after
  // the rows the list holds.
  void start(BooksDict books);
  // Puts every row still to come in now.
  void finish();
  // Drops the rows still to come.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace folio::books
