/*
 * Serves the toolkit's event loop from the test's own thread while a condition is awaited, and
 * reads or wraps widgets through Tcl commands. The waits for windows rest on pump_until(), which
 * alternates between pending events and short sleeps. settle_jobs() blocks without serving events.
 */
#include "support/job_windows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "job_window/marquee_seam.h"
#include "tk/host.h"

namespace folio::testing {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Asks once more after the deadline, so a condition met during the last pass or sleep still
    // counts.
    if (std::chrono::steady_clock::now() > deadline) return done();
    tk::process_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

LabelTexts::LabelTexts(const std::string& label) {
  const std::string inner = tk::new_name("recorded_label");
  // The widget's own command must move away before the alias takes its name, or the alias would
  // replace it.
  tk::call({"rename", label, inner});
  // Holds its own share of the list, so the wrapped label can go on recording after the LabelTexts
  // object is gone.
  const std::string recorder = tk::command(
      [inner, texts = texts_](tk::Args args) {
        std::vector<tk::Obj> words{tk::Obj(inner)};
        for (std::size_t i = 1; i < args.size(); ++i) words.push_back(args[i]);
        if (args.size() > 1 && args[1].str() == "configure") {
          // Options come in pairs after "configure"; a lone "-text", which only asks for the
          // value, has no partner and is not recorded.
          for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
            if (args[i].str() == "-text") texts->push_back(args[i + 1].str());
          }
        }
        return tk::call(words);
      },
      label);
  tk::call({"interp", "alias", "", label, "", recorder});
}

std::vector<std::string> LabelTexts::changes() const {
  std::vector<std::string> out;
  for (const std::string& text : *texts_) {
    if (out.empty() || out.back() != text) out.push_back(text);
  }
  return out;
}

bool pump_until_idle() {
  // The count may already be 1 while steps of the job are still queued; without this pass the wait
  // could end before they ran.
  tk::process_pending();
  return pump_until([] { return job_window::marquee_seam::runs_alive() == 1; });
}

void touch(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> listbox_rows(const std::string& listbox) {
  std::vector<std::string> rows;
  for (const tk::Obj& row : tk::call({listbox, "get", 0, "end"}).to_list()) rows.push_back(row.str());
  return rows;
}

void settle_jobs(const std::vector<std::shared_ptr<jobs::TreeJob>>& kept) {
  for (const auto& job : kept) EXPECT_TRUE(job->wait_settled(wait_limit()));
  EXPECT_TRUE(job_window::marquee_seam::wait_all_ended(wait_limit()));
}

}  // namespace folio::testing
