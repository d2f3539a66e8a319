/*
 * Swaps one schedule line in the list of config lines and writes the list back. Both entry points
 * strip the text they are given and require match_schedule to accept it before they touch the
 * file, then hand rewrite a callback that makes the new line. The callback runs between the read
 * and the write, so an exception from it ends the call before anything is written.
 */
#include "background/core/schedule_rewriters.h"

#include <functional>
#include <optional>

#include "background/core/schedule_line.h"
#include "config/config_file.h"
#include "config/line_check.h"
#include "text/utf8.h"

namespace folio::background {
namespace {

// Replaces the first line that is exactly `old_text` by what `replacement`
// makes of it (nothing: the line stays); the rest stays, stripped. True when
// such a line was found.
bool rewrite(const std::filesystem::path& cfg_path, std::string_view old_text,
             const std::function<std::optional<std::string>(const ScheduleParts&)>& replacement) {
  std::vector<std::string> lines = config::read_config_lines(cfg_path);
  bool found = false;
  for (std::string& line : lines) {
    if (!line.starts_with("AutoOpen>") || line != old_text) continue;
    const std::optional<ScheduleParts> parts = match_schedule(line);
    if (!parts) continue;
    found = true;
    if (std::optional<std::string> next = replacement(*parts)) line = std::move(*next);
    // Equal lines further down stay as they are: of two identical schedules, one call changes the
    // first.
    break;
  }
  config::write_config_lines(cfg_path, lines);
  return found;
}

void tell(bool* found_line, bool found) {
  if (found_line) *found_line = found;
}

}  // namespace

bool rewrite_schedule_time(const std::filesystem::path& cfg_path, std::string_view schedule_data,
                           std::string_view new_schedule_data, bool* found_line) {
  // Set first, so the flag is false too when the text is no schedule or something below throws.
  tell(found_line, false);
  const std::string_view old_text = text::strip(schedule_data);
  if (!match_schedule(old_text)) return false;
  // Checked before the file is read, since the new text does not depend on the line found.
  config::check_new_line(config::auto_open_line(new_schedule_data));
  tell(found_line, rewrite(cfg_path, old_text, [&](const ScheduleParts&) -> std::optional<std::string> {
         return std::string(new_schedule_data);
       }));
  return true;
}

bool rewrite_schedule_book(const std::filesystem::path& cfg_path, std::string_view old_schedule_data,
                           std::string_view new_book_name, bool* found_line) {
  tell(found_line, false);
  const std::string_view old_text = text::strip(old_schedule_data);
  const std::optional<ScheduleParts> old_parts = match_schedule(old_text);
  if (!old_parts) return false;
  const bool other_book = old_parts->book_name != new_book_name;
  tell(found_line, rewrite(cfg_path, old_text, [&](const ScheduleParts& parts) -> std::optional<std::string> {
         if (!other_book) return std::nullopt;
         // Form and time are carried over from the matched line, so a one-time schedule stays
         // one-time.
         const config::NewLine line = config::auto_open_line(schedule_line(new_book_name, parts.form, parts.time_str));
         config::check_new_line(line);
         return line.text;
       }));
  return true;
}

}  // namespace folio::background
