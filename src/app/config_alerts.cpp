/*
 * Runs the configuration parse and turns its outcome into message boxes. parse_config picks the
 * boxes from the outcome's kind, and refresh_config calls it and adds a confirmation.
 */
#include "app/config_alerts.h"

#include <string_view>

#include "tk/message_box.h"

namespace folio::app {

namespace {

constexpr std::string_view kReportTail = "\n\n所有出現錯誤的設定直到修正之前都不會被套用!!!";

void parser_box(tk::BoxKind kind, const std::string& title, const std::string& text, const std::string& owner) {
  tk::BoxRequest box;
  box.kind = kind;
  box.title = title;
  box.text = text;
  box.owner = owner;
  tk::message_box(box);
}

}  // namespace

void parse_config(const std::filesystem::path& cfg_path, const config::ParseTargets& targets, bool no_alert,
                  const std::string& owner) {
  const config::ParseOutcome outcome = config::config_parser(cfg_path, targets);
  // The parse has already filled the targets here, so no_alert drops only the boxes and the
  // closing line of the report.
  if (no_alert) return;
  switch (outcome.kind) {
    case config::ParseOutcome::Kind::not_created:
      parser_box(tk::BoxKind::error, "錯誤",
                 "建立設定檔時發生錯誤! 請嘗試關閉正在操作設定檔的程式，或是檢查設定檔在建立時是否設定唯讀"
                 "(Read-Only)。(在能順利讀取設定檔之前，工具將使用預設設定)",
                 owner);
      return;
    case config::ParseOutcome::Kind::unreadable:
      parser_box(tk::BoxKind::error, "錯誤", "讀取設定檔時發生錯誤!\n" + outcome.failure, owner);
      parser_box(tk::BoxKind::warning, "警告",
                 "在能順利讀取設定檔之前，工具將使用預設設定而非設定檔所修改的內容!\n"
                 "(可嘗試刪除\"工具根目錄/config.ini\"檔案或是透過\"設定>清理設定檔\"來重置設定檔)",
                 owner);
      return;
    case config::ParseOutcome::Kind::parsed:
      if (!outcome.lines_rejected) return;
      // A reference, so the closing line is added to the report held by the targets and stays
      // there after the box. The dereference relies on the parse having set a report whenever
      // lines_rejected is true.
      std::string& report = *targets.config_parer_logs;
      report += kReportTail;
      parser_box(tk::BoxKind::warning, "警告", report, owner);
      return;
  }
}

void refresh_config(const std::filesystem::path& cfg_path, const config::ParseTargets& targets,
                    const std::string& window, bool alert) {
  // The flag is inverted, and no owner is passed, so the parse's boxes belong to "." even when
  // window names another one; window only serves the focus afterwards.
  parse_config(cfg_path, targets, !alert);
  if (!alert) return;
  tk::BoxRequest box;
  box.kind = tk::BoxKind::info;
  box.title = "資訊";
  box.text = "配置檔案刷新成功!";
  box.owner = ".";
  box.refocus = window;
  tk::message_box(box);
}

}  // namespace folio::app
