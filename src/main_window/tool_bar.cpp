/*
 * A tool bar whose click handler switches its buttons between showing names and showing no text,
 * with `clicked` holding the current state.
 */
#include "main_window/tool_bar.h"

#include "tk/host.h"

namespace folio::main_window {

ToolBarFrame::ToolBarFrame(const std::string& root_dir, const std::string& master)
    : tk::ThemedFrame(master), textures(root_dir), themes(root_dir) {
  configure({.fg_color = themes.tool_bar_color});
  clicked = false;
  // Matched to the children by position, so the order must follow that in which the buttons are
  // created.
  btn_name = {"關於", "設定", "刷新設定檔", "關閉整個程式"};
  bind_click([this] { display_widget_info(); });
}

void ToolBarFrame::display_widget_info() {
  const std::vector<std::string> buttons = children();
  if (!clicked) {
    clicked = true;
    for (std::size_t n = 0; n < buttons.size() && n < btn_name.size(); ++n) {
      if (auto button = tk::ThemedButton::at(buttons[n])) button->configure({.text = btn_name[n]});
    }
    return;
  }
  for (const std::string& child : buttons) {
    if (auto button = tk::ThemedButton::at(child)) button->configure({.text = ""});
    tk::process_pending();
  }
  // Reset only after the loop, so a click handled during process_pending clears the texts again
  // instead of setting names.
  clicked = false;
}

}  // namespace folio::main_window
