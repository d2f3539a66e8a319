#include "tk/themed.h"

#include <tk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "image/rounded.h"
#include "runtime/process.h"
#include "tk/host_internal.h"

namespace folio::tk {

namespace {

using Rgba = image::Picture::Rgba;

// Tk's reading of a colour, checked against the window `window` (any
// existing window of the display). Throws TclError for a bad colour.
// Tk asks the X server for every reading (a round trip each time), and a
// colour's reading does not change on the program's display: the readings
// are kept, by colour text, once Tk has given them (UI thread only).
Rgba resolve_color(const std::string& window, const std::string& colour) {
  static std::map<std::string, Rgba, std::less<>> known;
  if (const auto found = known.find(colour); found != known.end()) return found->second;
  const std::vector<Obj> rgb = call({"winfo", "rgb", window, colour}).to_list();
  if (rgb.size() != 3) throw TclError("unknown color name \"" + colour + "\"");
  auto byte = [](const Obj& v) { return static_cast<std::uint8_t>(std::clamp(v.to_int() / 257, 0, 255)); };
  const Rgba reading{byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
  known.emplace(colour, reading);
  return reading;
}

// The face under the pointer when no hover colour is given: a little darker,
// or for dark faces a little lighter.
Rgba shade_of(Rgba face) {
  const double luminance = (0.2126 * face.r + 0.7152 * face.g + 0.0722 * face.b) / 255.0;
  const bool darken = luminance >= 0.3;
  const double t = darken ? 0.14 : 0.18;
  auto move = [&](std::uint8_t c) {
    const double target = darken ? 0.0 : 255.0;
    return static_cast<std::uint8_t>(std::lround(c + (target - c) * t));
  };
  return Rgba{move(face.r), move(face.g), move(face.b), 255};
}

// `face` moved a fifth of the way to white.
Rgba lighter(Rgba face) {
  auto move = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c + (255.0 - c) * 0.2)); };
  return Rgba{move(face.r), move(face.g), move(face.b), 255};
}

// The background of a widget, as the colour behind a child's corners.
std::string background_of(const std::string& window) {
  try {
    return call({window, "cget", "-background"}).str();
  } catch (const TclError&) {
    // Themed Tk widgets have no -background; the root's colour stands in.
    return call({".", "cget", "-background"}).str();
  }
}

// A font opened and held, so that the widget that takes it next finds it
// open rather than opening it again (matching and opening a font is the
// dearest part of a button). Opening it checks it: a description Tk cannot
// read raises TclError, as `font actual` does.
struct FontFree {
  void operator()(Tk_Font_* font) const { Tk_FreeFont(font); }
};
using HeldFont = std::unique_ptr<Tk_Font_, FontFree>;

HeldFont check_font(const Font& font) {
  const Obj description = font.obj();
  Tk_Font opened = Tk_AllocFontFromObj(interp(), Tk_MainWindow(interp()), description.get());
  if (!opened) {
    std::string error = Tcl_GetStringResult(interp());
    Tcl_ResetResult(interp());
    throw TclError(error);
  }
  return HeldFont(opened);
}

// Pixels around a button's content, and between its picture and its text.
int pad_x(int radius) { return std::max(8, radius / 2 + 4); }
constexpr int kPadY = 4;
constexpr int kGapVertical = 4;
constexpr int kGapHorizontal = 6;

}  // namespace

// ---------------------------------------------------------------- button state

namespace detail {

struct ButtonState {
  std::string path;
  std::string parent;
  std::string tag;  // our own binding tag, so a user's bind on the path replaces nothing of ours

  int width = themed_defaults::kButtonWidth;
  int height = themed_defaults::kButtonHeight;
  int corner_radius = themed_defaults::kCornerRadius;
  std::string bg_color;
  std::string fg_color = themed_defaults::kButtonColor;
  std::string hover_color;
  std::string text_color = themed_defaults::kButtonTextColor;
  std::string text;
  Font font;
  std::shared_ptr<ScalableImage> image;
  Compound compound = Compound::left;
  std::function<void()> command;

  bool hovered = false;
  bool pressed = false;
  int text_width = 0;
  int text_height = 0;
  std::optional<Photo> face;
  // What the face photo shows now, so that drawing the same face again (the
  // size settled, colours set to what they were) costs nothing.
  struct FaceLook {
    int width, height, radius;
    Rgba shown, corner;
    std::string behind;
    bool operator==(const FaceLook&) const = default;
  };
  std::optional<FaceLook> drawn;

  void apply_content();
  void layout();
  void draw_face();
  std::pair<int, int> size_now() const;
};

std::pair<int, int> ButtonState::size_now() const {
  int w = call({"winfo", "width", path}).to_int();
  int h = call({"winfo", "height", path}).to_int();
  if (w <= 1 || h <= 1) {
    // Not laid out yet: the size it asks for.
    w = call({path, "cget", "-width"}).to_int();
    h = call({path, "cget", "-height"}).to_int();
  }
  return {std::max(w, 1), std::max(h, 1)};
}

// Sets the text and picture items, measures them and asks for the size the
// content needs (at least the requested size).
void ButtonState::apply_content() {
  // A button without text never asks for its font: opening a font the
  // window does not use yet costs more than the rest of the button.
  if (text.empty()) {
    call({path, "itemconfigure", "label", "-text", "", "-fill", text_color});
  } else {
    call({path, "itemconfigure", "label", "-text", text, "-font", font.obj(), "-fill", text_color});
  }
  call({path, "itemconfigure", "picture", "-image", image ? Obj(image->photo().name()) : Obj("")});
  text_width = text_height = 0;
  if (!text.empty()) {
    const std::vector<Obj> box = call({path, "bbox", "label"}).to_list();
    if (box.size() == 4) {
      text_width = box[2].to_int() - box[0].to_int();
      text_height = box[3].to_int() - box[1].to_int();
    }
  }
  const int iw = image ? image->width() : 0;
  const int ih = image ? image->height() : 0;
  const bool both = image && !text.empty();
  int content_w = 0;
  int content_h = 0;
  if (compound == Compound::top || compound == Compound::bottom) {
    content_w = std::max(iw, text_width);
    content_h = ih + text_height + (both ? kGapVertical : 0);
  } else {
    content_w = iw + text_width + (both ? kGapHorizontal : 0);
    content_h = std::max(ih, text_height);
  }
  // The requested size holds while the content fits in it; only a content
  // that does not fit makes the button grow, to the content and its padding.
  const int want_w = content_w <= width ? width : content_w + 2 * pad_x(corner_radius);
  const int want_h = content_h <= height ? height : content_h + 2 * kPadY;
  if (call({path, "cget", "-width"}).to_int() != want_w || call({path, "cget", "-height"}).to_int() != want_h) {
    call({path, "configure", "-width", want_w, "-height", want_h});
  }
  layout();
}

// Places the picture and the text in the middle of the button as it is now.
void ButtonState::layout() {
  const auto [w, h] = size_now();
  const int iw = image ? image->width() : 0;
  const int ih = image ? image->height() : 0;
  const bool both = image && !text.empty();
  int picture_x = (w - iw) / 2, picture_y = (h - ih) / 2;
  int text_x = (w - text_width) / 2, text_y = (h - text_height) / 2;
  if (both && (compound == Compound::top || compound == Compound::bottom)) {
    const int top = (h - (ih + kGapVertical + text_height)) / 2;
    picture_y = compound == Compound::top ? top : top + text_height + kGapVertical;
    text_y = compound == Compound::top ? top + ih + kGapVertical : top;
  } else if (both) {
    const int left = (w - (iw + kGapHorizontal + text_width)) / 2;
    picture_x = compound == Compound::left ? left : left + text_width + kGapHorizontal;
    text_x = compound == Compound::left ? left + iw + kGapHorizontal : left;
  }
  call({path, "coords", "picture", picture_x, picture_y});
  call({path, "coords", "label", text_x, text_y});
  draw_face();
}

void ButtonState::draw_face() {
  const auto [w, h] = size_now();
  const std::string behind = bg_color.empty() ? background_of(parent) : bg_color;
  const Rgba corner = resolve_color(path, behind);
  const Rgba fill = resolve_color(path, fg_color);
  const Rgba shown = !hovered ? fill : hover_color.empty() ? shade_of(fill) : resolve_color(path, hover_color);
  FaceLook look{w, h, corner_radius, shown, corner, behind};
  if (face && drawn == look) return;
  drawn.reset();
  const image::Picture picture = image::rounded_rect(w, h, corner_radius, shown, corner);
  if (face) {
    face->put(picture);
  } else {
    face.emplace(picture);
    call({path, "itemconfigure", "face", "-image", face->name()});
  }
  call({path, "configure", "-background", behind});
  drawn = std::move(look);
}

}  // namespace detail

// ---------------------------------------------------------------- registry

namespace {

using detail::ButtonState;

std::map<std::string, std::shared_ptr<ButtonState>, std::less<>>& buttons() {
  static std::map<std::string, std::shared_ptr<ButtonState>, std::less<>> m;
  return m;
}

void button_destroyed(ClientData data, XEvent* event) {
  if (event->type != DestroyNotify) return;
  auto* path = static_cast<std::string*>(data);
  runtime::guarded("themed button teardown", [&] { buttons().erase(*path); });
  delete path;
}

void watch_destroy(const std::string& path) {
  Tk_Window win = tk_window_of(path);
  if (!win) throw TclError("bad window path name \"" + path + "\"");
  Tk_CreateEventHandler(win, StructureNotifyMask, button_destroyed, new std::string(path));
}

// Checks every colour and the font of `o` against `window` before anything
// is applied, so a bad value changes nothing. The font stays open while the
// result is kept.
HeldFont check_options(const std::string& window, const ButtonOptions& o) {
  for (const auto* colour : {&o.fg_color, &o.text_color}) {
    if (*colour) resolve_color(window, **colour);
  }
  for (const auto* colour : {&o.bg_color, &o.hover_color}) {
    if (*colour && !(*colour)->empty()) resolve_color(window, **colour);
  }
  return o.font ? check_font(*o.font) : HeldFont();
}

void copy_options(ButtonState& s, const ButtonOptions& o) {
  if (o.width) s.width = std::max(*o.width, 0);
  if (o.height) s.height = std::max(*o.height, 0);
  if (o.corner_radius) s.corner_radius = std::max(*o.corner_radius, 0);
  if (o.bg_color) s.bg_color = *o.bg_color;
  if (o.fg_color) s.fg_color = *o.fg_color;
  if (o.hover_color) s.hover_color = *o.hover_color;
  if (o.text_color) s.text_color = *o.text_color;
  if (o.text) s.text = *o.text;
  if (o.font) s.font = *o.font;
  if (o.image) s.image = *o.image;
  if (o.compound) s.compound = *o.compound;
  if (o.command) s.command = *o.command;
}

// Binds `sequence` on the button's own tag to a C++ command that finds the
// state through a weak reference, so a late event after teardown does nothing.
void bind_state(const std::shared_ptr<ButtonState>& state, const char* sequence, const char* substitutions,
                std::function<void(ButtonState&, Args)> fn) {
  std::weak_ptr<ButtonState> weak = state;
  const std::string name = command(
      [weak, fn = std::move(fn)](Args args) {
        if (auto s = weak.lock()) fn(*s, args);
        return Obj();
      },
      state->path);
  // The script is a generated command name and Tk's own substitutions only.
  call({"bind", state->tag, sequence, name + substitutions});
}

int arg_int(Args args, std::size_t i) { return args.size() > i ? args[i].to_int() : 0; }

void run_command(const std::shared_ptr<ButtonState>& state) {
  // A copy, so a command that reconfigures or destroys its own button runs
  // to its end.
  const std::function<void()> fn = state->command;
  if (fn) fn();
}

}  // namespace

// ---------------------------------------------------------------- ThemedButton

ThemedButton::ThemedButton(std::shared_ptr<detail::ButtonState> state) : Widget(state->path), state_(std::move(state)) {}

ThemedButton::ThemedButton(std::string_view parent, const ButtonOptions& options) {
  const std::string parent_path(parent);
  const HeldFont font = check_options(parent_path, options);
  auto state = std::make_shared<ButtonState>();
  state->parent = parent_path;
  state->path = new_path(parent_path, "themedbutton");
  state->tag = new_name("folio_themed_button");
  copy_options(*state, options);

  call({"canvas", state->path, "-borderwidth", 0, "-highlightthickness", 0, "-width", state->width, "-height",
        state->height});
  try {
    call({state->path, "create", "image", 0, 0, "-anchor", "nw", "-tags", "face"});
    call({state->path, "create", "image", 0, 0, "-anchor", "nw", "-tags", "picture"});
    call({state->path, "create", "text", 0, 0, "-anchor", "nw", "-justify", "center", "-tags", "label"});
    std::vector<Obj> tags = call({"bindtags", state->path}).to_list();
    tags.insert(tags.begin() + 1, Obj(state->tag));
    call({"bindtags", state->path, Obj::list(tags)});

    bind_state(state, "<Enter>", "", [](ButtonState& s, Args) {
      s.hovered = true;
      s.draw_face();
    });
    bind_state(state, "<Leave>", "", [](ButtonState& s, Args) {
      s.hovered = false;
      s.draw_face();
    });
    bind_state(state, "<ButtonPress-1>", "", [](ButtonState& s, Args) { s.pressed = true; });
    bind_state(state, "<ButtonRelease-1>", " %x %y", [](ButtonState& s, Args args) {
      const bool was_pressed = std::exchange(s.pressed, false);
      const int x = arg_int(args, 1);
      const int y = arg_int(args, 2);
      const auto [w, h] = s.size_now();
      if (!was_pressed || x < 0 || y < 0 || x >= w || y >= h) return;
      if (auto found = buttons().find(s.path); found != buttons().end()) run_command(found->second);
    });
    bind_state(state, "<Configure>", "", [](ButtonState& s, Args) { s.layout(); });

    watch_destroy(state->path);
    buttons()[state->path] = state;
    state->apply_content();
  } catch (...) {
    buttons().erase(state->path);
    try {
      call({"destroy", state->path});
    } catch (const TclError&) {
    }
    throw;
  }
  path_ = state->path;
  state_ = std::move(state);
}

std::optional<ThemedButton> ThemedButton::at(std::string_view path) {
  const auto found = buttons().find(path);
  if (found == buttons().end()) return std::nullopt;
  return ThemedButton(found->second);
}

void ThemedButton::configure(const ButtonOptions& changes) {
  const HeldFont font = check_options(state_->path, changes);
  copy_options(*state_, changes);
  state_->apply_content();
}

std::string ThemedButton::text() const { return state_->text; }
std::string ThemedButton::fg_color() const { return state_->fg_color; }
std::string ThemedButton::bg_color() const { return state_->bg_color; }
std::string ThemedButton::hover_color() const { return state_->hover_color; }
std::string ThemedButton::text_color() const { return state_->text_color; }
int ThemedButton::corner_radius() const { return state_->corner_radius; }
Font ThemedButton::font() const { return state_->font; }
std::shared_ptr<ScalableImage> ThemedButton::image() const { return state_->image; }
Compound ThemedButton::compound() const { return state_->compound; }
bool ThemedButton::hovered() const { return state_->hovered; }
void ThemedButton::invoke() const { run_command(state_); }

const Photo& ThemedButton::face() const {
  if (!state_->face) state_->draw_face();
  return *state_->face;
}

void ThemedButton::parent_background_changed(std::string_view parent) {
  for (const std::string& child : Widget(std::string(parent)).children()) {
    const auto found = buttons().find(child);
    if (found != buttons().end() && found->second->bg_color.empty()) found->second->draw_face();
  }
}

// ---------------------------------------------------------------- frame and canvas

namespace {

std::vector<Obj> frame_words(const FrameOptions& o) {
  std::vector<Obj> words;
  if (o.fg_color) words.insert(words.end(), {"-background", *o.fg_color});
  if (o.width) words.insert(words.end(), {"-width", *o.width});
  if (o.height) words.insert(words.end(), {"-height", *o.height});
  return words;
}

std::vector<Obj> canvas_words(const CanvasOptions& o) {
  std::vector<Obj> words;
  if (o.width) words.insert(words.end(), {"-width", *o.width});
  if (o.height) words.insert(words.end(), {"-height", *o.height});
  if (o.bg) words.insert(words.end(), {"-background", *o.bg});
  if (o.bd) words.insert(words.end(), {"-borderwidth", *o.bd});
  if (o.highlightthickness) words.insert(words.end(), {"-highlightthickness", *o.highlightthickness});
  return words;
}

// Makes a frame or canvas (`create` holds its class, path and fixed
// options), checking its background first against `parent`.
void create_container(const std::string& parent, const std::optional<std::string>& background,
                      std::vector<Obj> create, const std::vector<Obj>& options) {
  if (background) resolve_color(parent, *background);
  create.insert(create.end(), options.begin(), options.end());
  call(create);
}

// Applies option words to a frame or canvas; a new background also reaches
// the themed buttons in it whose corners follow it.
void configure_container(const std::string& path, const std::optional<std::string>& background,
                         const std::vector<Obj>& options) {
  if (background) resolve_color(path, *background);
  if (options.empty()) return;
  std::vector<Obj> words{path, "configure"};
  words.insert(words.end(), options.begin(), options.end());
  call(words);
  if (background) ThemedButton::parent_background_changed(path);
}

}  // namespace

// ---------------------------------------------------------------- ThemedFrame

ThemedFrame::ThemedFrame(std::string_view parent, const FrameOptions& options)
    : Widget(new_path(parent, "themedframe")) {
  FrameOptions given = options;
  if (!given.fg_color) given.fg_color = themed_defaults::kFrameColor;
  create_container(std::string(parent), given.fg_color, {"frame", path_, "-borderwidth", 0, "-highlightthickness", 0},
                   frame_words(given));
}

ThemedFrame ThemedFrame::existing(std::string path) {
  ThemedFrame frame;
  frame.path_ = std::move(path);
  return frame;
}

void ThemedFrame::configure(const FrameOptions& changes) { configure_container(path_, changes.fg_color, frame_words(changes)); }

std::string ThemedFrame::fg_color() const { return call({path_, "cget", "-background"}).str(); }

void ThemedFrame::bind_click(std::function<void()> fn) const { bind("<Button-1>", std::move(fn)); }

// ---------------------------------------------------------------- ThemedCanvas

ThemedCanvas::ThemedCanvas(std::string_view parent, const CanvasOptions& options)
    : Widget(new_path(parent, "themedcanvas")) {
  create_container(std::string(parent), options.bg, {"canvas", path_}, canvas_words(options));
}

ThemedCanvas ThemedCanvas::existing(std::string path) {
  ThemedCanvas canvas;
  canvas.path_ = std::move(path);
  return canvas;
}

void ThemedCanvas::configure(const CanvasOptions& changes) { configure_container(path_, changes.bg, canvas_words(changes)); }

std::string ThemedCanvas::bg() const { return call({path_, "cget", "-background"}).str(); }

std::string ThemedCanvas::create_image(double x, double y, const Photo& photo, std::string_view anchor) const {
  return call({path_, "create", "image", x, y, "-anchor", Obj(anchor), "-image", photo.name()}).str();
}

void ThemedCanvas::delete_all() const { call({path_, "delete", "all"}); }

bool is_colour(const std::string& colour) {
  if (colour.empty()) return false;
  try {
    resolve_color(".", colour);
    return true;
  } catch (const TclError&) {
    return false;
  }
}

std::string lighter_colour(const std::string& window, const std::string& colour) {
  const Rgba light = lighter(resolve_color(window, colour));
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", light.r, light.g, light.b);
  return text;
}

}  // namespace folio::tk
