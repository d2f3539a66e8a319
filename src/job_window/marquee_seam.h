// The test seam of the title marquees: the runs of every marquee of the
// process, counted as they start and end.
#pragma once

#include <chrono>

namespace folio::job_window::marquee_seam {

// Waits until no run of any marquee is left; false when `timeout` passed
// first.
bool wait_all_ended(std::chrono::milliseconds timeout);
// The number of runs that are on their way now.
int runs_alive();

}  // namespace folio::job_window::marquee_seam
