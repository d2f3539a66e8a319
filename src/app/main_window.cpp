// The main window as methods of the application object: its assembly (icon,
// grid, dark title bar, the six function buttons on the canvas, the tool bar
// and its buttons, then the event loop), its life cycle and its dark title
// bar.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/folioware.h"
#include "app/function_manager.h"
#include "app/tool_bar.h"
#include "books/open_book.h"
#include "main_window/life_cycle.h"
#include "main_window/picture_scaling.h"
#include "main_window/screen_fit.h"
#include "main_window/start_pictures.h"
#include "platform/launch.h"
#include "runtime/log.h"
#include "tk/dark_title_bar.h"
#include "tk/window.h"
#include "tk/window_icon.h"
#include "txe.h"

namespace folio {
namespace {

// The page the "打開瀏覽器" button opens.
constexpr const char* kSearchEngineHome = "https://duckduckgo.com/";

constexpr const char* kButtonFontFamily = "Cascadia Mono SemiBold";

}  // namespace

void Folioware::main() {
  // The files of the icon and of every button's picture were read, decoded
  // and resized while the toolkit started (or are now, on threads of their
  // own, while the window is built); each is taken, or its error raised,
  // where the window first shows it.
  const main_window::StartPictures wanted = main_window::start_pictures(*textures);
  main_window::PictureLoad icon(wanted.icon);
  main_window::PictureLoad function_pictures[] = {
      main_window::PictureLoad(wanted.function[0]), main_window::PictureLoad(wanted.function[1]),
      main_window::PictureLoad(wanted.function[2]), main_window::PictureLoad(wanted.function[3]),
      main_window::PictureLoad(wanted.function[4]), main_window::PictureLoad(wanted.function[5])};
  std::optional<main_window::PictureLoad> tool_pictures[4];
  tool_pictures[0].emplace(wanted.tool[0]);
  tool_pictures[1].emplace(wanted.tool[1]);
  tool_pictures[2].emplace(wanted.tool[2]);
  if (!no_background) tool_pictures[3].emplace(wanted.tool[3]);

  // 1. Icon; a failure is shown and start-up goes on.
  try {
    log_line("[info]正在設定icon中...");
    tk::set_window_icon(window, icon.take_picture());
  } catch (const std::exception& e) {
    tk::show_error("錯誤", std::string("預設ico文件遺失。 ") + e.what());
  }

  // 2. Grid: the canvas row takes the height, the tool-bar row keeps 50; the
  // canvas keeps at least 1280 x 750 where the screen holds the whole window,
  // and gives way on a smaller one.
  main_window::grid_main_window(window);

  // 3. Dark title bar.
  if (!set_dark_window(window)) {
    log_line("[err]設定黑色標題欄失敗 無法在視窗上設定 _GTK_THEME_VARIANT");
  }

  // 4.
  log_line("[info]主版面加載中...");

  // 5. The function buttons' pictures.
  auto icon1 = function_pictures[0].take();
  auto icon2 = function_pictures[1].take();
  auto icon3 = function_pictures[2].take();
  auto icon4 = function_pictures[3].take();
  auto icon5 = function_pictures[4].take();
  auto icon6 = function_pictures[5].take();

  // 6. The function buttons, in the canvas, with the current option colour.
  auto browser_handler = [] { platform::open_address(kSearchEngineHome); };
  auto function_button = [this](const std::string& text, int font_size, std::shared_ptr<tk::ScalableImage> image,
                                std::function<void()> command) {
    return tk::ThemedButton(fmr->path(), {.fg_color = themes->main_options_background_color,
                                          .text_color = "black",
                                          .text = text,
                                          .font = tk::Font{kButtonFontFamily, font_size},
                                          .image = std::move(image),
                                          .compound = tk::Compound::top,
                                          .command = std::move(command)});
  };
  const tk::ThemedButton btn1 =
      function_button("OpenBook", 18, icon1, [this] { OpenBook->open_book_main_window(); });
  const tk::ThemedButton btn2 = function_button("管理書籍", 15, icon2, [this] { edit_book(); });
  const tk::ThemedButton btn3 = function_button("快速搜索", 15, icon3, [this] { fsu_search_book(); });
  const tk::ThemedButton btn4 = function_button("打開瀏覽器", 15, icon4, browser_handler);
  const tk::ThemedButton btn5 = function_button("緩存書籍檔案", 15, icon5, [this] { cache_book(); });
  const tk::ThemedButton btn6 = function_button("排程編輯器", 15, icon6, [this] { schedule_editor_window(); });

  // 7. One row; from here on only the canvas's re-layout moves them.
  const tk::ThemedButton* buttons[] = {&btn1, &btn2, &btn3, &btn4, &btn5, &btn6};
  for (int column = 0; column < 6; ++column) {
    buttons[column]->grid({.row = 0, .column = column, .padx = 30, .pady = 10});
  }

  // 8.
  btn_list.clear();
  for (const tk::ThemedButton* button : buttons) btn_list.push_back(button->path());

  // 9. The tool bar under the canvas.
  tool_bar = std::make_unique<ToolBar>(*this, window);
  tool_bar->grid({.row = 1, .column = 0, .sticky = "nsew"});

  // 10. Its buttons, each picture made just before its button. Creation order
  // (about, settings, refresh, quit) is the order of the captions.
  auto tool_button = [this](main_window::PictureLoad& picture, int height, std::function<void()> command,
                            const char* side) {
    auto image = picture.take();
    tk::ThemedButton button(tool_bar->path(),
                            {.width = 70, .height = height, .text = "", .image = std::move(image),
                             .command = std::move(command)});
    button.pack({.side = side, .padx = 10, .pady = 5});
  };
  auto refresh_handler = [this] { refresh_config(window); };
  auto quit_handler = [this] { quit_folioware(); };
  tool_button(*tool_pictures[0], 40, [this] { about_window(); }, "right");
  tool_button(*tool_pictures[1], 35, [this] { settings_window(); }, "left");
  tool_button(*tool_pictures[2], 35, refresh_handler, "left");
  if (!no_background) tool_button(*tool_pictures[3], 35, quit_handler, "right");

  // 11. The configuration, with alerts: its boxes come before the event loop.
  config_parser();

  // 12. The tray, the schedule thread and the command port.
  initialize_all_tray();

  // 13. The event loop, until the main window is destroyed.
  tk::main_loop();
}

void Folioware::show_window() { main_window::show_main_window(); }

void Folioware::close_window() { main_window::hide_main_window(); }

void Folioware::delete_window() { main_window::destroy_main_window(); }

void Folioware::quit_folioware() { main_window::quit_program(); }

bool Folioware::set_dark_window(const std::string& toplevel) { return tk::set_dark_title_bar(toplevel); }

}  // namespace folio
