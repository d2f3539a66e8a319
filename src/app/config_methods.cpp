// The configuration writers and reader as methods of the application object;
// each passes the program folder's config.ini.
#include "app/config_alerts.h"
#include "app/folioware.h"
#include "app/program.h"
#include "books/open_book.h"
#include "config/config_parser.h"
#include "config/writers.h"
#include "settings/settings_window.h"
#include "tk/themed.h"
#include "txe.h"

namespace folio {

void Folioware::write_new_line_to_config(const config::NewLine& new_line) {
  config::write_new_line_to_config(app::cfg_path(), new_line);
}

bool Folioware::delete_match_line_in_config(std::string_view startswith_string, bool delete_only_once,
                                            bool compare_from_end_to_start) {
  return config::delete_match_line_in_config(app::cfg_path(), startswith_string, delete_only_once,
                                             compare_from_end_to_start);
}

bool Folioware::config_updater() { return config::config_updater(app::cfg_path()); }

void Folioware::create_config() { config::create_config(app::cfg_path()); }

void Folioware::clean_config(const std::string& window_path) { settings::clean_config(app::cfg_path(), window_path); }

namespace {

// What a parse hands what it read to: the books to the book registry
// (`OpenBook`), which takes them itself; the theme values to `themes`, after
// which a line is logged for each colour that the toolkit cannot show; the
// schedule texts to `auto_open_list`; the report to `config_parer_logs`.
config::ParseTargets parse_targets(Folioware& app) {
  return {*app.OpenBook,
          [&app](const config::ThemeLines& lines) {
            set_theme_values(*app.themes, lines);
            log_unusable_colours(*app.themes, tk::is_colour);
          },
          app.auto_open_list, app.config_parer_logs};
}

}  // namespace

void Folioware::config_parser(bool no_alert, const std::string& alert_owner) {
  app::parse_config(app::cfg_path(), parse_targets(*this), no_alert, alert_owner);
}

void Folioware::refresh_config(const std::string& window, bool alert) {
  app::refresh_config(app::cfg_path(), parse_targets(*this), window, alert);
}

}  // namespace folio
