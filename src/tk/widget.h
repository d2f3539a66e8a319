// A small handle on a Tk widget reached by its path, with the geometry
// managers, bindings and the window facts that builders use most. Everything
// else stays reachable through folio::tk::call with the path as a word.
// UI thread only.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tk/host.h"

namespace folio::tk {

// A Tk font description: family, size and style words. The themed widgets
// take it as their font; plain widgets take obj() as their -font value.
struct Font {
  // The family; an empty text means the themed layer's default family. Tk
  // falls back to a font it has when the family is missing.
  std::string family;
  // Size in points; 0 means the themed layer's default size.
  int size = 0;
  // Any of "bold", "italic", "underline", "overstrike".
  std::vector<std::string> styles;

  // The description as a Tk list {family size style...}.
  Obj obj() const;
  bool operator==(const Font&) const = default;
};

// The themed layer's default font family (a CJK family, so Chinese texts get
// their own glyphs) and size.
inline constexpr const char* kDefaultFontFamily = "Noto Sans CJK TC";
inline constexpr int kDefaultFontSize = 12;

// Padding of a geometry manager: the same on both sides, or Pad{before, after}.
struct Pad {
  int before = 0;
  int after = 0;
  Pad(int both = 0) : before(both), after(both) {}  // NOLINT: a plain number is a pad
  Pad(int before_, int after_) : before(before_), after(after_) {}
  Obj obj() const;
  bool operator==(const Pad&) const = default;
};

// Options of `pack`; empty texts and unset pads leave Tk's defaults.
struct PackOptions {
  std::string side;  // "top", "bottom", "left", "right"
  std::string fill;  // "x", "y", "both"
  bool expand = false;
  std::string anchor;  // "n", "nw", "center", ...
  std::optional<Pad> padx;
  std::optional<Pad> pady;
  std::optional<Pad> ipadx;
  std::optional<Pad> ipady;
};

// Options of `grid`; unset fields leave Tk's defaults (or, for a widget that
// is managed already, what it has).
struct GridOptions {
  std::optional<int> row;
  std::optional<int> column;
  std::optional<int> rowspan;
  std::optional<int> columnspan;
  std::string sticky;  // "nsew", "w", ...
  std::optional<Pad> padx;
  std::optional<Pad> pady;
  std::optional<Pad> ipadx;
  std::optional<Pad> ipady;
};

// Options of one grid row or column of a container.
struct GridLine {
  std::optional<int> weight;
  std::optional<int> minsize;
};

class Widget {
 public:
  Widget() = default;
  explicit Widget(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  bool exists() const;

  // The geometry managers with typed options, as windows place their
  // widgets:
  //   list.pack({.side = "left", .fill = "both", .expand = true, .padx = 10});
  //   button.grid({.row = 1, .column = 0, .sticky = "nsew", .padx = 10, .pady = 10});
  void pack(const PackOptions& options) const;
  void grid(const GridOptions& options) const;
  // The same with options as words, for what the typed options do not hold
  // (`place` has no typed form):
  //   more.place({"-relx", 1.0, "-rely", 1.0, "-anchor", "se", "-x", -6, "-y", -6});
  void grid(std::initializer_list<Obj> options = {}) const;
  void pack(std::initializer_list<Obj> options = {}) const;
  void place(std::initializer_list<Obj> options = {}) const;
  // `grid columnconfigure` / `grid rowconfigure` of this container.
  void grid_column(int column, const GridLine& line) const;
  void grid_row(int row, const GridLine& line) const;
  void grid_remove() const;
  // `grid info` as a flat list of option, value pairs.
  std::vector<Obj> grid_info() const;

  // Binds `fn` to an event sequence such as "<Button-1>" on this widget,
  // replacing what this widget had bound to it. The C++ command goes with
  // the widget.
  void bind(std::string_view sequence, std::function<void()> fn) const;

  // winfo width / height: the size on screen (1 before the widget is shown).
  int width() const;
  int height() const;
  // The child widgets in creation order (Tk's stacking order, which only
  // raise and lower change), top-level windows left out.
  std::vector<std::string> children() const;

  void update_idletasks() const;
  void destroy() const;

 protected:
  std::string path_;
};

}  // namespace folio::tk
