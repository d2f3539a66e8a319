#include <chrono>

#include "app/folioware.h"

namespace folio {

// The schedule thread's body: takes the schedule lines once, then looks once
// a second until it is asked to stop.
void Folioware::schedule_main() {
  const auto schedules = auto_open_list.get();
  while (!stop_schedule_thread_flag.wait(std::chrono::seconds(1))) {
  }
}

}  // namespace folio
