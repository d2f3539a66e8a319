// What tests look at inside the application object beyond its public
// members: the lock of the schedule thread and the tray thread.
#pragma once

#include <mutex>

#include "app/folioware.h"
#include "platform/threads.h"

namespace folio::testing {

struct FoliowareInternals {
  // Held while the schedule thread is started or replaced.
  static std::mutex& schedule_thread_mutex(Folioware& app) { return app.schedule_thread_mutex; }
  // The tray thread; none without the background program.
  static const platform::DaemonThread* tray_thread(const Folioware& app) { return app.tray_thread.get(); }
};

}  // namespace folio::testing
