// The test seam of the schedules' marks: what a FiredSchedules holds now.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>

#include "background/core/schedule_runner.h"

namespace folio::background {

struct FiredSchedulesSeam {
  // The marks taken and not yet ended.
  static std::set<TaskKey> marks(const FiredSchedules& fired) {
    std::lock_guard lock(fired.mutex_);
    return fired.marks_;
  }
  // The 60-second timers not yet ended.
  static std::size_t timer_count(const FiredSchedules& fired) {
    std::lock_guard lock(fired.mutex_);
    return fired.timers_.size();
  }
};

}  // namespace folio::background
