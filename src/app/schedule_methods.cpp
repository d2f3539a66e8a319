// The schedules as methods of the application object: the schedule thread's
// creation, body and restart, and the schedule line rewriters.
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/folioware.h"
#include "app/program.h"
#include "background/core/schedule_line.h"
#include "background/core/schedule_rewriters.h"
#include "background/schedule_thread.h"
#include "books/open_book.h"

namespace folio {

std::unique_ptr<background::ScheduleThread> Folioware::create_schedule_thread() {
  return std::make_unique<background::ScheduleThread>(
      [this](const platform::Event& own_stop) { schedule_main(own_stop); });
}

void Folioware::schedule_main(const platform::Event& own_stop) {
  // The opening sets the book itself, whatever other threads select meanwhile.
  // The marks of what opened outlive the run: a restart in the same minute
  // opens nothing twice.
  background::ScheduleMain run(
      background::system_environment(
          [this](const std::string& book_name) { OpenBook->start_open_book(std::optional<std::string>(book_name)); }),
      fired_schedules);
  run.build(*auto_open_list.get());
  run.run([&] { return stop_schedule_thread_flag.is_set() || own_stop.is_set(); }, own_stop);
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

bool Folioware::update_schedule_date_to_config(std::string_view schedule_data, std::string_view new_schedule_data,
                                               bool* found_line, const std::string& alert_owner) {
  if (!background::rewrite_schedule_time(app::cfg_path(), schedule_data, new_schedule_data, found_line)) {
    return false;
  }
  config_parser(false, alert_owner);
  return true;
}

bool Folioware::update_schedule_date_target_book_to_config(std::string_view old_schedule_data,
                                                           std::string_view new_book_name, bool* found_line,
                                                           const std::string& alert_owner) {
  if (!background::rewrite_schedule_book(app::cfg_path(), old_schedule_data, new_book_name, found_line)) {
    return false;
  }
  config_parser(false, alert_owner);
  return true;
}

}  // namespace folio
