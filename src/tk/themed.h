// The themed widget layer: rounded, anti-aliased buttons with hover colours
// and an optional picture, and a canvas and a frame with colour options.
//
// Every themed widget is a real Tk widget with a path, so it is placed with
// grid, pack or place like any other (Widget::grid and friends, or
// tk::call with path()). The handles below are cheap to copy; the widget's
// state lives as long as the Tk widget, so a builder may let its handles go
// once the window is built. After the widget is destroyed, calls on a handle
// raise TclError. UI thread only.
//
// Colours are any colour Tk accepts ("#fff8db", "#333", "black", ...). A bad
// colour raises TclError from the constructor or from configure(), and
// nothing of that call is applied.
//
// Example, the picker's button and a function button:
//
//   tk::ThemedButton open(frame, {.width = 150, .height = 45, .fg_color = "#4dc0fa",
//                                 .hover_color = "#00aaff", .text_color = "black", .text = "開啟",
//                                 .font = tk::Font{"Cascadia Mono SemiBold", 16}});
//   open.pack({.fill = "both", .expand = true, .padx = 2, .pady = 2});
//   open.configure({.command = [this] { do_open_book(); }});
//
//   tk::ThemedButton btn1(fmr.path(), {.fg_color = themes.main_options_background_color,
//                                      .text_color = "black", .text = "OpenBook",
//                                      .font = tk::Font{"Cascadia Mono SemiBold", 18},
//                                      .image = icon1, .compound = tk::Compound::top,
//                                      .command = [this] { open_book_main_window(); }});
//   btn1.grid({.row = 0, .column = 0, .padx = 30, .pady = 10});
//   btn1.configure({.bg_color = colour, .fg_color = colour});   // the repaint
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tk/photo.h"
#include "tk/scalable_image.h"
#include "tk/widget.h"

namespace folio::tk {

// Where a button's picture stands beside its text.
enum class Compound { top, bottom, left, right };

// The themed layer's defaults.
namespace themed_defaults {
inline constexpr int kButtonWidth = 150;
inline constexpr int kButtonHeight = 32;
inline constexpr int kCornerRadius = 8;
inline constexpr const char* kButtonColor = "#fbf8f0";
inline constexpr const char* kButtonTextColor = "#2d3b55";
inline constexpr const char* kFrameColor = "#e8e8e8";
}  // namespace themed_defaults

// Options of a themed button. Every field is optional: the constructor uses
// the layer's defaults for fields left empty, and configure() changes only
// the fields that are set. With designated initializers the fields must be
// named in this order.
struct ButtonOptions {
  // Requested size in pixels (defaults 150 x 32). The button asks for more
  // only when its picture and text do not fit in it (then for their size
  // and its padding), and takes the size its geometry
  // manager gives it (fill and expand stretch it).
  std::optional<int> width;
  std::optional<int> height;
  // Corner radius in pixels (default 8), limited to half the shorter side.
  std::optional<int> corner_radius;
  // The colour behind the rounded corners. "" (the default) follows the
  // parent's background: a themed frame's fg_color or a canvas's bg, also
  // when they change.
  std::optional<std::string> bg_color;
  // The face.
  std::optional<std::string> fg_color;
  // The face while the pointer is over the button. "" (the default) is a
  // shade of fg_color.
  std::optional<std::string> hover_color;
  std::optional<std::string> text_color;
  std::optional<std::string> text;
  std::optional<Font> font;
  // The picture; nullptr for none (the default).
  std::optional<std::shared_ptr<ScalableImage>> image;
  // Where the picture stands beside the text (default left).
  std::optional<Compound> compound;
  // Runs when the button is clicked: pressed and released with button 1,
  // the pointer still over it. An empty function (the default) does nothing.
  std::optional<std::function<void()>> command;
};

namespace detail {
struct ButtonState;
}

// A button drawn on a Tk canvas: its face is an anti-aliased rounded
// rectangle (an RGBA photo redrawn when a colour or the size changes), with
// the picture and the text on it as canvas items (tagged "face", "picture"
// and "label").
class ThemedButton : public Widget {
 public:
  // Creates the widget as a child of `parent`. Throws TclError for a bad
  // colour or parent.
  explicit ThemedButton(std::string_view parent, const ButtonOptions& options = {});

  // The themed button whose path is `path`, if there is one.
  static std::optional<ThemedButton> at(std::string_view path);

  // Changes the options that are set in `changes` and redraws.
  void configure(const ButtonOptions& changes);

  // The current options, as given (colours as their texts).
  std::string text() const;
  std::string fg_color() const;
  std::string bg_color() const;
  std::string hover_color() const;
  std::string text_color() const;
  int corner_radius() const;
  Font font() const;
  std::shared_ptr<ScalableImage> image() const;
  Compound compound() const;

  // True while the pointer is over the button (its face shows hover_color).
  bool hovered() const;
  // Runs the command as a click would.
  void invoke() const;
  // The photo that holds the face as drawn now.
  const Photo& face() const;

  // Redraws the buttons below `parent` whose bg_color follows the parent's
  // background; the themed frame and canvas call it when theirs changes.
  static void parent_background_changed(std::string_view parent);

 private:
  explicit ThemedButton(std::shared_ptr<detail::ButtonState> state);
  std::shared_ptr<detail::ButtonState> state_;
};

// Options of a themed frame; as with buttons, only set fields apply.
struct FrameOptions {
  // Requested size in pixels; a frame that manages children takes their size
  // unless told otherwise through its geometry propagation.
  std::optional<int> width;
  std::optional<int> height;
  // The frame's colour (default "#e8e8e8").
  std::optional<std::string> fg_color;
};

// A plain Tk frame with a colour option. Its children are the widgets made
// in it, and a click binding covers its free area only: clicks on a child go
// to that child.
class ThemedFrame : public Widget {
 public:
  explicit ThemedFrame(std::string_view parent, const FrameOptions& options = {});
  // A handle on an existing frame, for classes built on a frame.
  static ThemedFrame existing(std::string path);

  void configure(const FrameOptions& changes);
  std::string fg_color() const;

  // Runs `fn` on a press of mouse button 1 over the frame's free area.
  void bind_click(std::function<void()> fn) const;

 private:
  ThemedFrame() = default;
};

// Options of a themed canvas (the Tk canvas options of the same names).
struct CanvasOptions {
  std::optional<int> width;
  std::optional<int> height;
  std::optional<std::string> bg;
  std::optional<int> bd;
  std::optional<int> highlightthickness;
};

// A Tk canvas whose background change reaches the themed buttons in it.
class ThemedCanvas : public Widget {
 public:
  explicit ThemedCanvas(std::string_view parent, const CanvasOptions& options = {});
  static ThemedCanvas existing(std::string path);

  void configure(const CanvasOptions& changes);
  std::string bg() const;

  // Adds an image item showing `photo` at (x, y); returns the item id. The
  // caller keeps the photo while the item shows it.
  std::string create_image(double x, double y, const Photo& photo, std::string_view anchor = "nw") const;
  // Deletes every item.
  void delete_all() const;

 private:
  ThemedCanvas() = default;
};

// True when Tk reads `colour` as a colour (a name or a "#" code); an empty
// text is none. UI thread only.
bool is_colour(const std::string& colour);

// The colour of a plain coloured button under the pointer: its own colour,
// slightly lighter ("#rrggbb"). `window` is any existing window of the
// display. Throws TclError for a bad colour. UI thread only.
std::string lighter_colour(const std::string& window, const std::string& colour);

}  // namespace folio::tk
