/*
 * Turns typed layout options into Tcl words and runs them through call() on the widget's path. The
 * helpers append an option's name and value only when it is set, so the typed pack and grid build
 * one command that leaves the rest to Tk. The word-list overloads go through manage() as given.
 * Size, children and existence are asked of Tk on each call, so the path is the only state a
 * widget keeps.
 */
#include "tk/widget.h"

namespace folio::tk {

Obj Font::obj() const {
  // A list keeps a family name with spaces as one element. Only size 0 is replaced; Tk reads a
  // negative size as pixels.
  std::vector<Obj> words{Obj(family.empty() ? std::string(kDefaultFontFamily) : family),
                         Obj(size == 0 ? kDefaultFontSize : size)};
  for (const auto& style : styles) words.emplace_back(style);
  return Obj::list(words);
}

namespace {
void manage(std::string_view manager, const std::string& path, std::initializer_list<Obj> options) {
  std::vector<Obj> words{Obj(manager), Obj(path)};
  words.insert(words.end(), options.begin(), options.end());
  call(words);
}
}  // namespace

// Pad{5, 5} gives the single word 5, Pad{5, 10} the list {5 10}. Tk takes the list for -padx and
// -pady only, so inner pads need equal sides.
Obj Pad::obj() const { return before == after ? Obj(before) : Obj::list({Obj(before), Obj(after)}); }

namespace {
void add_pads(std::vector<Obj>& words, const std::optional<Pad>& padx, const std::optional<Pad>& pady,
              const std::optional<Pad>& ipadx, const std::optional<Pad>& ipady) {
  const std::pair<const char*, const std::optional<Pad>*> pads[] = {
      {"-padx", &padx}, {"-pady", &pady}, {"-ipadx", &ipadx}, {"-ipady", &ipady}};
  for (const auto& [name, pad] : pads) {
    // Tests the optional, not the padding: a Pad of 0 is still sent and resets earlier padding.
    if (!*pad) continue;
    words.emplace_back(name);
    words.push_back((*pad)->obj());
  }
}
void add_text(std::vector<Obj>& words, const char* name, const std::string& value) {
  // An empty text cannot clear an option set earlier, such as -sticky; that takes the word-list
  // form.
  if (value.empty()) return;
  words.emplace_back(name);
  words.emplace_back(value);
}
void add_int(std::vector<Obj>& words, const char* name, const std::optional<int>& value) {
  if (!value) return;
  words.emplace_back(name);
  words.emplace_back(*value);
}
// With neither field set, the command is a mere query to Tk and changes nothing.
void configure_line(const char* what, const std::string& path, int index, const GridLine& line) {
  std::vector<Obj> words{"grid", what, Obj(path), Obj(index)};
  add_int(words, "-weight", line.weight);
  add_int(words, "-minsize", line.minsize);
  call(words);
}
}  // namespace

void Widget::pack(const PackOptions& o) const {
  std::vector<Obj> words{"pack", Obj(path_)};
  add_text(words, "-side", o.side);
  add_text(words, "-fill", o.fill);
  // False sends nothing, so packing a widget again does not turn an earlier -expand off.
  if (o.expand) {
    words.emplace_back("-expand");
    words.emplace_back(1);
  }
  add_text(words, "-anchor", o.anchor);
  add_pads(words, o.padx, o.pady, o.ipadx, o.ipady);
  call(words);
}

void Widget::grid(const GridOptions& o) const {
  std::vector<Obj> words{"grid", Obj(path_)};
  add_int(words, "-row", o.row);
  add_int(words, "-column", o.column);
  add_int(words, "-rowspan", o.rowspan);
  add_int(words, "-columnspan", o.columnspan);
  add_text(words, "-sticky", o.sticky);
  add_pads(words, o.padx, o.pady, o.ipadx, o.ipady);
  call(words);
}

void Widget::grid_column(int column, const GridLine& line) const { configure_line("columnconfigure", path_, column, line); }
void Widget::grid_row(int row, const GridLine& line) const { configure_line("rowconfigure", path_, row, line); }

bool Widget::exists() const { return window_exists(path_); }

void Widget::grid(std::initializer_list<Obj> options) const { manage("grid", path_, options); }
void Widget::pack(std::initializer_list<Obj> options) const { manage("pack", path_, options); }
void Widget::place(std::initializer_list<Obj> options) const { manage("place", path_, options); }
// Tk remembers the removed widget's options, so a later grid() without options puts it back in its
// cell.
void Widget::grid_remove() const { call({"grid", "remove", path_}); }
std::vector<Obj> Widget::grid_info() const { return call({"grid", "info", path_}).to_list(); }

void Widget::bind(std::string_view sequence, std::function<void()> fn) const {
  const std::string name = command(std::move(fn), path_);
  call({"bind", path_, Obj(sequence), name});
}

int Widget::width() const { return call({"winfo", "width", path_}).to_int(); }
int Widget::height() const { return call({"winfo", "height", path_}).to_int(); }

std::vector<std::string> Widget::children() const {
  std::vector<std::string> result;
  for (const Obj& child : call({"winfo", "children", path_}).to_list()) {
    const std::string name = child.str();
    // A top-level window is its own `winfo toplevel`, whereas a frame in it names the enclosing
    // window.
    if (call({"winfo", "toplevel", name}).str() == name) continue;
    result.push_back(name);
  }
  return result;
}

// Runs the pending idle work of the whole application, not just this widget's.
void Widget::update_idletasks() const { call({"update", "idletasks"}); }
void Widget::destroy() const { call({"destroy", path_}); }

}  // namespace folio::tk
