// The schedule line rewriters of the application object.
#include "app/folioware.h"
#include "app/program.h"
#include "background/core/schedule_rewriters.h"

namespace folio {

// Changes the file first and calls config_parser only once the rewrite has reported success; a
// failed rewrite returns false without a parse. The rewriter alone fills found_line, which is
// passed through as given.
bool Folioware::update_schedule_date_to_config(std::string_view schedule_data, std::string_view new_schedule_data,
                                               bool* found_line) {
  if (!background::rewrite_schedule_time(app::cfg_path(), schedule_data, new_schedule_data, found_line)) {
    return false;
  }
  config_parser(false);
  return true;
}

// Keeps the same order of rewrite, then parse, but hands over just a book name to put into the
// line matched by old_schedule_data.
bool Folioware::update_schedule_date_target_book_to_config(std::string_view old_schedule_data,
                                                           std::string_view new_book_name, bool* found_line) {
  if (!background::rewrite_schedule_book(app::cfg_path(), old_schedule_data, new_book_name, found_line)) {
    return false;
  }
  config_parser(false);
  return true;
}

}  // namespace folio
