/*
 * Runs a schedule body on a daemon thread, and replaces a running one by signalling it, pausing,
 * then starting its successor.
 */
#include "background/schedule_thread.h"

#include "runtime/log.h"

namespace folio::background {

// The lambda shares ownership of stop_, so the event outlives this object while a replaced body
// still reads it. stop_ must stay declared before thread_, whose initialiser copies it.
ScheduleThread::ScheduleThread(Body body)
    : thread_("schedule", [body = std::move(body), stop = stop_] { body(*stop); }) {}

void restart_schedule_thread(std::mutex& one_at_a_time, const ScheduleRestart& restart) {
  if (restart.no_background) {
    log_line("[info]呼叫reset_schedule_thread重啟後台，但已設定no_background自動忽略操作");
    return;
  }
  std::lock_guard lock(one_at_a_time);
  restart.stop_flag.set();
  if (restart.thread) restart.thread->request_stop();
  restart.wait(std::chrono::seconds(1));
  // Must precede the start, or the new run could find the shared event set and end at once.
  restart.stop_flag.clear();
  restart.thread = restart.create();
  restart.thread->start();
}

}  // namespace folio::background
