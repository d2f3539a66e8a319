// `auto_open_list`: the schedule texts of the last configuration parse.
//
// Every parse publishes a new list object instead of changing the old one,
// so a reader that took a list (the schedule thread when it starts) keeps
// it unchanged, and a reader never sees a half-built list.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace folio::config {

class AutoOpenList {
 public:
  using List = std::vector<std::string>;

  AutoOpenList() : list_(std::make_shared<const List>()) {}
  AutoOpenList(const AutoOpenList&) = delete;
  AutoOpenList& operator=(const AutoOpenList&) = delete;

  // The current list; it never changes after it was published.
  std::shared_ptr<const List> get() const {
    std::lock_guard lock(mutex_);
    return list_;
  }

  void replace(List list) {
    std::shared_ptr<const List> next = std::make_shared<const List>(std::move(list));
    {
      std::lock_guard lock(mutex_);
      list_.swap(next);
    }
    // The old list, when nobody holds it any more, is freed here, unlocked.
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const List> list_;
};

}  // namespace folio::config
