// Typed handles on the plain Tk widgets that windows are built from: each is
// created under a parent with a generated path, takes its options as named
// fields, and places itself through Widget::pack / Widget::grid.
//
//   tk::Label info(frame, {.text = "書籍數量 0", .font = tk::Font{"Cascadia Mono", 10, {"bold"}}});
//   info.pack({.side = "right"});
//   tk::Button ok(frame, {.text = "OK", .command = [state] { state->ok(); }});
//
// Every option struct has only optional fields: the constructor passes the
// fields that are set, and configure() changes only those. A command given
// in the options is a C++ command that goes with the widget. Handles are
// cheap to copy; the widget lives until it (or its window) is destroyed.
// UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tk/widget.h"

namespace folio::tk {

class Label : public Widget {
 public:
  Label() = default;
  struct Options {
    std::optional<std::string> text;
    std::optional<Font> font;
    std::optional<int> width;  // characters
    std::optional<int> height;
    std::optional<std::string> bg;
    std::optional<std::string> fg;
    std::optional<std::string> anchor;
    std::optional<std::string> justify;
    std::optional<int> wraplength;  // pixels
    std::optional<std::string> image;  // a photo's name
  };
  Label(std::string_view parent, const Options& options);
  void configure(const Options& changes) const;
  std::string text() const;
};

// Tk's message widget: a text wrapped to a width.
class Message : public Widget {
 public:
  Message() = default;
  struct Options {
    std::optional<std::string> text;
    std::optional<int> width;  // pixels
    std::optional<Font> font;
  };
  Message(std::string_view parent, const Options& options);
  void configure(const Options& changes) const;
};

class Button : public Widget {
 public:
  Button() = default;
  struct Options {
    std::optional<std::string> text;
    std::optional<Font> font;
    std::optional<int> width;   // characters
    std::optional<int> height;  // lines
    // The face and the text; under the pointer the face turns slightly
    // lighter and the text keeps its colour.
    std::optional<std::string> bg;
    std::optional<std::string> fg;
    std::optional<int> borderwidth;
    std::optional<std::string> relief;
    // Extra space inside the button around its text, across and down (pixels).
    std::optional<int> padx;
    std::optional<int> pady;
    std::optional<std::function<void()>> command;
  };
  Button(std::string_view parent, const Options& options);
  void configure(const Options& changes) const;
  void invoke() const;
};

class Checkbutton : public Widget {
 public:
  Checkbutton() = default;
  struct Options {
    std::optional<std::string> text;
    std::optional<Font> font;
    std::optional<std::string> variable;  // a Var's name; 1 when checked
    std::optional<std::string> bg;
    std::optional<std::string> state;  // "normal", "active", "disabled"
    std::optional<std::function<void()>> command;
  };
  Checkbutton(std::string_view parent, const Options& options);
  void configure(const Options& changes) const;
  void invoke() const;
};

// A one-line entry.
class Entry : public Widget {
 public:
  Entry() = default;
  struct Options {
    std::optional<int> width;  // characters
    std::optional<std::string> textvariable;  // a Var's name
    std::optional<Font> font;
    std::optional<std::string> fg;
    // False keeps text selected in the entry from taking the selection of
    // other widgets (Tk's -exportselection 0).
    std::optional<bool> exportselection;
  };
  Entry(std::string_view parent, const Options& options);
  void configure(const Options& changes) const;
  std::string text() const;
  // The width of `text` in pixels in the entry's font.
  int measure(std::string_view text) const;
};

class Listbox : public Widget {
 public:
  Listbox() = default;
  struct Options {
    std::optional<Font> font;
    std::optional<int> width;   // characters
    std::optional<int> height;  // rows
    std::optional<std::string> listvariable;  // a Var's name
    // False keeps the selection when another widget selects (Tk's
    // -exportselection 0), so two lists can hold a selection each.
    std::optional<bool> exportselection;
  };
  Listbox(std::string_view parent, const Options& options);
  void configure(const Options& changes) const;

  void clear() const;
  void append(const std::string& row) const;
  int size() const;
  std::string row(int index) const;
  // The selected rows' indexes.
  std::vector<int> selection() const;
  // Selects no row.
  void selection_clear() const;
  // Runs `fn` on <<ListboxSelect>>, replacing what was bound to it.
  void on_select(std::function<void()> fn) const;
};

// A multi-line text box.
class Text : public Widget {
 public:
  Text() = default;
  struct Options {
    std::optional<int> width;   // characters
    std::optional<int> height;  // lines
    std::optional<std::string> bg;
    std::optional<std::string> fg;
    std::optional<std::string> insertbackground;
    std::optional<Font> font;
  };
  Text(std::string_view parent, const Options& options);
  // A handle on the existing text widget `path`.
  static Text at(std::string path);
  void configure(const Options& changes) const;

  // The whole text, without the line break the widget keeps at its end.
  std::string content() const;
  // Adds `text` at the end, also while read-only, and scrolls the end into view.
  void append(std::string_view text) const;
  void set_read_only(bool read_only) const;
};

// A scroll bar bound to a view (a Listbox, a Text) both ways.
class Scrollbar : public Widget {
 public:
  Scrollbar() = default;
  struct Options {
    std::optional<std::string> orient;  // "vertical" (default) or "horizontal"
    // The themed layer's scroll bar (ttk::scrollbar) instead of Tk's classic one.
    bool themed = false;
    // Classic bar only: its width in pixels and the colours of its focus ring.
    std::optional<int> width;
    std::optional<std::string> highlightcolor;
    std::optional<std::string> highlightbackground;
  };
  Scrollbar(std::string_view parent, const Options& options);
  // The bar scrolls `view` and `view` reports its position to the bar.
  void attach(const Widget& view) const;

 private:
  bool vertical_ = true;
};

class Frame : public Widget {
 public:
  Frame() = default;
  struct Options {
    std::optional<int> width;
    std::optional<int> height;
    std::optional<std::string> bg;
  };
  explicit Frame(std::string_view parent, const Options& options = {});
  void configure(const Options& changes) const;
  // Keeps the frame at its own width and height whatever it holds when its
  // children are packed in it.
  void keep_size() const;
};

class Canvas : public Widget {
 public:
  Canvas() = default;
  struct Options {
    std::optional<int> width;
    std::optional<int> height;
    std::optional<std::string> bg;
    std::optional<int> highlightthickness;
  };
  Canvas(std::string_view parent, const Options& options);
  void configure(const Options& changes) const;

  struct TextItem {
    std::string text;
    std::optional<Font> font;
    std::optional<std::string> fill;
    std::optional<std::string> anchor;
  };
  // Adds a text item at (x, y); returns its id.
  int create_text(double x, double y, const TextItem& item) const;
  // Moves every item by (dx, dy).
  void move_all(double dx, double dy) const;
  void delete_all() const;
};

// The themed layer's progress bar (ttk::progressbar).
class Progressbar : public Widget {
 public:
  Progressbar() = default;
  struct Options {
    std::optional<std::string> orient;  // "horizontal" (default) or "vertical"
    std::optional<int> length;          // pixels
    std::optional<std::string> mode;    // "determinate" or "indeterminate"
    std::optional<double> maximum;
    std::optional<std::string> variable;  // a Var's name
  };
  Progressbar(std::string_view parent, const Options& options);
  void configure(const Options& changes) const;
  double value() const;
  void set_value(double value) const;
};

// The themed layer's combo box (ttk::combobox).
class Combobox : public Widget {
 public:
  Combobox() = default;
  struct Options {
    std::optional<std::vector<std::string>> values;
    std::optional<std::string> textvariable;  // a Var's name
    std::optional<int> width;                 // characters
    std::optional<Font> font;
    std::optional<std::string> state;  // "normal", "readonly", "disabled"
  };
  Combobox(std::string_view parent, const Options& options);
  void configure(const Options& changes) const;
  std::string text() const;
  void set_text(const std::string& text) const;
  // The position among `values` of the text the box shows (typed or picked),
  // or -1 when it is none of them, the empty text included (ttk's current).
  int current() const;
  // Runs `fn` on <<ComboboxSelected>>, replacing what was bound to it.
  void on_select(std::function<void()> fn) const;
};

}  // namespace folio::tk
