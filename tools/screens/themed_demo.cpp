// The themed widget layer on its own: six rounded buttons with the program's
// pictures over a wallpaper, and a tool bar of small picture buttons.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "image/picture.h"
#include "main_window/picture_scaling.h"
#include "screens.h"
#include "tk/host.h"
#include "tk/themed.h"

using folio::image::Picture;

// Paints a soft wallpaper pixel by pixel and builds two windows of themed widgets, each handed
// back as the root window's name. The button screen depends on a fixed order: lay out canvas and
// buttons, let Tk settle their geometry, paint a wallpaper of the canvas's real size, then sample
// it under each button for the corner colour. The text-button screen uses flat backgrounds, so it
// needs no sampling, and ends by faking a pointer over one button.
Picture folio::screens::soft_wallpaper(int width, int height) {
  struct Disc {
    double x, y, r;
    double colour[3];
    double strength;
  };
  // Centres are fractions of the width and height, radii are fractions of the height alone, and
  // strength caps how far a disc can pull the background towards its colour.
  const Disc discs[] = {{0.15, 0.85, 0.35, {42, 163, 154}, 0.22},
                        {0.80, 0.15, 0.30, {245, 184, 61}, 0.25},
                        {0.55, 0.95, 0.25, {63, 128, 219}, 0.15}};
  // The cast comes before the multiplications so that they run in size_t and not in int.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      // The base colour runs diagonally, mostly left to right: t is 0 at the top left, and halfway
      // across and down it is 0.6 * 0.5 + 0.4 * 0.5 = 0.5, midway between the two end colours.
      const double t = std::clamp(0.6 * u + 0.4 * v, 0.0, 1.0);
      double c[3] = {255 + (206 - 255) * t, 238 + (232 - 238) * t, 204 + (236 - 204) * t};
      for (const Disc& d : discs) {
        // Scaling the horizontal distance by width / height measures both directions in picture
        // heights, which keeps the discs round in a wide picture. The difference is a double, so
        // no integer division takes place.
        const double dist = std::hypot((u - d.x) * width / height, v - d.y) / d.r;
        const double a = d.strength * std::clamp(1.0 - dist, 0.0, 1.0);
        // The weight a * a * (3 - 2 * a) fades to nothing at the rim without a visible edge. At
        // the centre of the first disc a is 0.22, which gives 0.0484 * 2.56, or about 12 percent
        // of the disc's colour. Discs are mixed in turn, so a later one tints the result of the
        // earlier ones.
        for (int i = 0; i < 3; ++i) c[i] += (d.colour[i] - c[i]) * a * a * (3 - 2 * a);
      }
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Each step mixes two values within 0 to 255 with a weight below 1, so the rounded result
      // fits a byte.
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(std::lround(c[i]));
      p[3] = 255;
    }
  }
  return Picture(width, height, std::move(rgba));
}

namespace {

std::string hex(Picture::Rgba c) {
  // Room for the hash sign, six digits and the closing null. Alpha is dropped.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// The wallpaper's mean colour at a widget's four corners: the colour the
// widget's own corners take so that they blend into the picture behind.
std::string colour_behind(const Picture& paper, const folio::tk::Widget& w) {
  using folio::tk::call;
  // Tk gives these relative to the parent, so they match wallpaper pixels only for a direct child
  // of the canvas that shows it.
  const int x = call({"winfo", "x", w.path()}).to_int();
  const int y = call({"winfo", "y", w.path()}).to_int();
  const int xs[] = {x, x + w.width() - 1};
  const int ys[] = {y, y + w.height() - 1};
  int sum[3] = {0, 0, 0};
  for (int px : xs) {
    for (int py : ys) {
      // Clamping keeps a widget that reaches past the canvas from reading outside the picture; it
      // takes the nearest edge pixel instead.
      const Picture::Rgba c = paper.pixel(std::clamp(px, 0, paper.width() - 1), std::clamp(py, 0, paper.height() - 1));
      sum[0] += c.r;
      sum[1] += c.g;
      sum[2] += c.b;
    }
  }
  // Four bytes add up to 1020 at most, so each quotient fits a byte; fractions are cut off.
  return hex(Picture::Rgba{static_cast<std::uint8_t>(sum[0] / 4), static_cast<std::uint8_t>(sum[1] / 4),
                           static_cast<std::uint8_t>(sum[2] / 4), 255});
}

// Kept at file scope so that the image outlives the function that draws it; it stays empty until
// the canvas size is known.
std::optional<folio::tk::Photo> g_wallpaper;

}  // namespace

FOLIO_SCREEN(themed_buttons, "six rounded buttons with pictures over a wallpaper, and a tool bar") {
  using folio::tk::call;
  namespace tk = folio::tk;
  const auto assets = context.source_dir / "assets";
  const int width = 1280;
  const int height = 420;
  call({"wm", "title", ".", "萬卷匣"});
  call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height)});
  call({"grid", "rowconfigure", ".", 0, "-weight", 1});
  // The tool-bar row takes no spare height but keeps at least 50 pixels, which is the tallest
  // button, 40, plus its padding of 5 above and below.
  call({"grid", "rowconfigure", ".", 1, "-weight", 0, "-minsize", 50});
  call({"grid", "columnconfigure", ".", 0, "-weight", 1});

  tk::ThemedCanvas canvas(".", {.bg = "#fff8db", .bd = 0, .highlightthickness = 0});
  canvas.grid({"-row", 0, "-column", 0, "-sticky", "nsew"});

  struct Function {
    const char* text;
    const char* picture;
    int size;
    int font_size;
  };
  const Function functions[] = {{"OpenBook", "open_book.png", 100, 18}, {"管理書籍", "edit_book.png", 100, 15},
                                 {"快速搜索", "search.png", 100, 15},     {"打開瀏覽器", "beach_ball.png", 95, 15},
                                 {"緩存書籍檔案", "download2.png", 95, 15}, {"排程編輯器", "clock.png", 100, 15}};
  std::vector<tk::ThemedButton> buttons;
  int column = 0;
  for (const Function& f : functions) {
    buttons.emplace_back(canvas.path(),
                         tk::ButtonOptions{.fg_color = "#fff8db", .text_color = "black", .text = f.text,
                                           .font = tk::Font{"Cascadia Mono SemiBold", f.font_size, {}},
                                           .image = folio::main_window::resize_picture_ctk(assets / f.picture, f.size, f.size),
                                           .compound = tk::Compound::top});
    buttons.back().grid({"-row", 0, "-column", column++, "-padx", 30, "-pady", 10});
  }

  tk::ThemedFrame bar(".", {.fg_color = "#ffe05e"});
  bar.grid({"-row", 1, "-column", 0, "-sticky", "nsew"});
  struct Tool {
    const char* picture;
    int height;
    const char* side;
  };
  // Pack order sets the places: the first button on a side sits outermost, so about.png ends up at
  // the far right with ex.png to its left.
  for (const Tool& t : {Tool{"about.png", 40, "right"}, Tool{"settings_icon.png", 35, "left"},
                        Tool{"refresh.png", 35, "left"}, Tool{"ex.png", 35, "right"}}) {
    tk::ThemedButton b(bar.path(), {.width = 70, .height = t.height, .text = "",
                                    .image = folio::main_window::resize_picture_ctk(assets / t.picture, 32, 32)});
    b.pack({"-side", t.side, "-padx", 10, "-pady", 5});
  }

  // Tk works out sizes and positions only when it handles pending layout. Without this the canvas
  // would still report its initial size, and the wallpaper and corner samples would be wrong.
  call({"update"});
  const Picture paper = folio::screens::soft_wallpaper(canvas.width(), canvas.height());
  g_wallpaper.emplace(paper);
  canvas.create_image(0, 0, *g_wallpaper);
  // Done last because it needs both the finished picture and the buttons' final positions.
  for (auto& b : buttons) b.configure({.bg_color = colour_behind(paper, b)});
  return ".";
}

FOLIO_SCREEN(themed_text_buttons, "text buttons: the picker's button, the links of the about window, a default button") {
  using folio::tk::call;
  namespace tk = folio::tk;
  call({"wm", "title", ".", "themed text buttons"});
  call({"wm", "geometry", ".", "520x220"});
  call({".", "configure", "-background", "#d9d9d9"});

  tk::ThemedFrame left(".", {.fg_color = "#d9d9d9"});
  left.pack({"-side", "left", "-fill", "both", "-expand", 1});
  tk::ThemedButton open(left.path(), {.width = 150, .height = 45, .fg_color = "#4dc0fa", .hover_color = "#00aaff",
                                      .text_color = "black", .text = "開啟",
                                      .font = tk::Font{"Cascadia Mono SemiBold", 16, {}}});
  open.pack({"-padx", 2, "-pady", 20});
  tk::ThemedButton more(left.path(), {.width = 4, .height = 2, .corner_radius = 10, .text = "更多連結"});
  more.pack({"-pady", 10});
  tk::ThemedButton hovered(left.path(), {.fg_color = "#fff8db", .text_color = "black", .text = "指著時"});
  hovered.pack({"-pady", 10});

  tk::ThemedFrame right(".", {.width = 300, .height = 200, .fg_color = "#d9d9d9"});
  right.pack({"-side", "right", "-fill", "both", "-expand", 1});
  const tk::Font bold{"", 14, {"bold"}};
  tk::ThemedButton site(right.path(), {.corner_radius = 10, .fg_color = "#ffd026", .hover_color = "#fff53b",
                                       .text_color = "#333", .text = "官方網站", .font = bold});
  tk::ThemedButton licence(right.path(), {.corner_radius = 10, .fg_color = "#3badff", .hover_color = "#5ce9ff",
                                          .text_color = "#333", .text = "許可協議", .font = bold});
  // Both buttons expand, so they share the spare height of the right frame equally.
  for (const auto* b : {&site, &licence}) {
    b->pack({"-side", "top", "-expand", 1, "-fill", "both", "-padx", 8, "-pady", 8});
  }
  call({"update"});
  // Makes the button behave as if the pointer had entered it, without moving the real pointer. The
  // update above comes first so that the button is already laid out on screen.
  call({"event", "generate", hovered.path(), "<Enter>"});
  return ".";
}
