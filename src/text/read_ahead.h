// Reading ahead: work that reads files starts on a thread early, and what it
// gave is taken later, once, while the files it read are unchanged.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/process.h"
#include "text/file_stamp.h"

namespace folio::text {

template <typename T>
class ReadAhead {
 public:
  // The work: it notes in `files` every file it looks at, before it looks.
  using Read = std::function<T(FilesRead& files)>;

  // Nothing read ahead.
  ReadAhead() = default;

  // Starts `read` on a thread of its own (`name` names it in a failure's
  // trace); nothing is read ahead when no thread can be had.
  ReadAhead(std::string name, Read read) {
    std::vector<Read> reads;
    reads.push_back(std::move(read));
    *this = std::move(in_turn(std::move(name), std::move(reads)).front());
  }

  // Starts `reads` on one thread of their own, one after another in their
  // order; one ReadAhead for each.
  static std::vector<ReadAhead> in_turn(std::string name, std::vector<Read> reads) {
    struct Work {
      std::vector<Read> reads;
      std::vector<std::promise<Outcome>> promises;
    };
    auto work = std::make_shared<Work>(Work{std::move(reads), {}});
    work->promises.resize(work->reads.size());
    std::vector<ReadAhead> aheads(work->reads.size());
    for (std::size_t i = 0; i < aheads.size(); ++i) aheads[i].outcome_ = work->promises[i].get_future();
    try {
      runtime::start_thread(std::move(name), [work] {
        for (std::size_t i = 0; i < work->reads.size(); ++i) {
          Outcome outcome;
          try {
            outcome.value.emplace(work->reads[i](outcome.files));
          } catch (...) {
            outcome.error = std::current_exception();
          }
          work->promises[i].set_value(std::move(outcome));
        }
      });
    } catch (const std::system_error&) {
      return std::vector<ReadAhead>(aheads.size());
    }
    return aheads;
  }

  // True until taken, when something is being read ahead.
  bool started() const { return outcome_.valid(); }

  // Once: waits for the work and gives what it gave, or raises what it
  // raised, when every file it noted is unchanged. Nothing when a file
  // changed since, or nothing was read ahead: the caller then does the work
  // itself.
  std::optional<T> take() {
    if (!outcome_.valid()) return std::nullopt;
    Outcome outcome = outcome_.get();
    if (!outcome.files.unchanged()) return std::nullopt;
    if (outcome.error) std::rethrow_exception(outcome.error);
    return std::move(outcome.value);
  }

 private:
  struct Outcome {
    FilesRead files;
    std::optional<T> value;
    std::exception_ptr error;
  };
  std::future<Outcome> outcome_;
};

}  // namespace folio::text
