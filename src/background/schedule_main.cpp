// The schedule thread of the application object: its creation, its body and
// its restart.
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/folioware.h"
#include "books/open_book.h"

namespace folio {

std::unique_ptr<background::ScheduleThread> Folioware::create_schedule_thread() {
  return std::make_unique<background::ScheduleThread>(
      [this](const background::StopToken& own_stop) { schedule_main(own_stop); });
}

void Folioware::schedule_main(const background::StopToken& own_stop) {
  // The opening sets the book itself, whatever other threads select meanwhile.
  // The marks of what opened outlive the run: a restart in the same minute
  // opens nothing twice.
  background::ScheduleMain run(
      background::system_environment(
          [this](const std::string& book_name) { OpenBook->start_open_book(std::optional<std::string>(book_name)); }),
      fired_schedules);
  run.build(*auto_open_list.get());
  run.run([&] { return stop_schedule_thread_flag.is_set() || own_stop.stop_requested(); }, own_stop);
}

void Folioware::reset_schedule_thread() {
  background::restart_schedule_thread(
      schedule_thread_mutex, {.no_background = no_background,
                              .stop_flag = stop_schedule_thread_flag,
                              .thread = schedule_thread,
                              .create = [this] { return create_schedule_thread(); },
                              .wait = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }});
}

void Folioware::reset_schedule_thread_off_ui_thread(std::function<void()> done) {
  // Without a background run the restart only logs that it does nothing.
  if (no_background) {
    reset_schedule_thread();
    if (done) done();
    return;
  }
  std::erase_if(schedule_restarts, [](const auto& restart) { return !restart->is_alive(); });
  auto restart = std::make_unique<platform::DaemonThread>("schedule-restart", [this, done = std::move(done)] {
    reset_schedule_thread();
    if (done) done();
  });
  restart->start();
  schedule_restarts.push_back(std::move(restart));
}

background::ScheduleDisplay Folioware::schedule_data_parser(std::string_view schedule_data) {
  return background::schedule_data_parser(schedule_data);
}

}  // namespace folio
