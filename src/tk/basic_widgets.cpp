/*
 * Turns option structs into Tk commands and runs them, so that each widget class is a thin layer
 * over a Tk path. Constructors that take options, Scrollbar's aside, go through create(), which
 * picks a path and runs the creation command; configure() sends the same kind of words to the
 * widget that exists. An unset field adds no word, so Tk keeps its default or the present value.
 * Callbacks and hover colours are worked out with the widget's path and are therefore added in a
 * second step after creation.
 */
#include "tk/basic_widgets.h"

#include "tk/themed.h"

namespace folio::tk {

namespace {

// Option words of the fields that are set.
class Words {
 public:
  Words() = default;
  Words(std::initializer_list<Obj> head) : words_(head) {}

  void add(const char* name, const std::optional<std::string>& v) {
    if (v) push(name, Obj(*v));
  }
  void add(const char* name, const std::optional<int>& v) {
    if (v) push(name, Obj(*v));
  }
  void add(const char* name, const std::optional<double>& v) {
    if (v) push(name, Obj(*v));
  }
  void add(const char* name, const std::optional<Font>& v) {
    if (v) push(name, v->obj());
  }
  void add(const char* name, const std::optional<std::vector<std::string>>& v) {
    // The strings become a single list word, so an entry with a space in it, such as "two words",
    // stays one entry.
    if (v) push(name, Obj::list(*v));
  }
  // A C++ command that goes with the widget `owner`.
  void add(const char* name, const std::optional<std::function<void()>>& v, const std::string& owner) {
    // Unset and empty differ: an unset field leaves the present command alone, while a set field
    // with an empty function sends an empty word, which removes the command.
    if (v) push(name, Obj(*v ? command(*v, owner) : std::string()));
  }
  // `head` is the number of words put in before the options. Each option adds two, so after
  // configure_words() a count of 2 means nothing was set and 4 means one option was.
  bool has_options(std::size_t head) const { return words_.size() > head; }
  Obj run() const { return call(words_); }

 private:
  // Name and value go in together, which keeps the words after the head in pairs as Tk expects.
  void push(const char* name, Obj value) {
    words_.emplace_back(name);
    words_.push_back(std::move(value));
  }
  std::vector<Obj> words_;
};

// "<path> configure" plus the words; nothing is called when no field is set.
Words configure_words(const std::string& path) { return Words{Obj(path), "configure"}; }
// The head is the path and "configure". Sent alone, those two words would ask Tk for a description
// of every option instead of changing anything.
void run_configure(const Words& words) {
  if (words.has_options(2)) words.run();
}

void add_label(Words& w, const Label::Options& o) {
  w.add("-text", o.text);
  w.add("-font", o.font);
  w.add("-width", o.width);
  w.add("-height", o.height);
  w.add("-background", o.bg);
  w.add("-foreground", o.fg);
  w.add("-anchor", o.anchor);
  w.add("-justify", o.justify);
  w.add("-wraplength", o.wraplength);
  w.add("-image", o.image);
}

void add_message(Words& w, const Message::Options& o) {
  w.add("-text", o.text);
  w.add("-width", o.width);
  w.add("-font", o.font);
}

// Leaves out `command` and the hover colours: both need the button's path, which the signature
// shared with create() does not pass on. The constructor and configure() add them.
void add_button(Words& w, const Button::Options& o) {
  w.add("-text", o.text);
  w.add("-borderwidth", o.borderwidth);
  w.add("-relief", o.relief);
  w.add("-background", o.bg);
  w.add("-foreground", o.fg);
  w.add("-height", o.height);
  w.add("-width", o.width);
  w.add("-font", o.font);
  w.add("-padx", o.padx);
  w.add("-pady", o.pady);
}

// As with buttons, `command` is not handled here and has to be added by the caller, which knows
// the path.
void add_checkbutton(Words& w, const Checkbutton::Options& o) {
  w.add("-text", o.text);
  w.add("-font", o.font);
  w.add("-variable", o.variable);
  w.add("-background", o.bg);
  w.add("-state", o.state);
}

void add_entry(Words& w, const Entry::Options& o) {
  w.add("-width", o.width);
  w.add("-textvariable", o.textvariable);
  w.add("-font", o.font);
  w.add("-foreground", o.fg);
  // Words has no overload for bool, so the flag goes as 1 or 0. The outer test keeps an unset flag
  // from being sent as 0.
  if (o.exportselection) w.add("-exportselection", std::optional<int>(*o.exportselection ? 1 : 0));
}

void add_listbox(Words& w, const Listbox::Options& o) {
  w.add("-font", o.font);
  w.add("-height", o.height);
  w.add("-width", o.width);
  w.add("-listvariable", o.listvariable);
  if (o.exportselection) w.add("-exportselection", std::optional<int>(*o.exportselection ? 1 : 0));
}

// The state is not among these words; it changes only through set_read_only() and, for a moment,
// append().
void add_text(Words& w, const Text::Options& o) {
  w.add("-height", o.height);
  w.add("-width", o.width);
  w.add("-background", o.bg);
  w.add("-foreground", o.fg);
  w.add("-insertbackground", o.insertbackground);
  w.add("-font", o.font);
}

void add_frame(Words& w, const Frame::Options& o) {
  w.add("-width", o.width);
  w.add("-height", o.height);
  w.add("-background", o.bg);
}

void add_canvas(Words& w, const Canvas::Options& o) {
  w.add("-width", o.width);
  w.add("-height", o.height);
  w.add("-highlightthickness", o.highlightthickness);
  w.add("-bg", o.bg);
}

void add_progressbar(Words& w, const Progressbar::Options& o) {
  w.add("-orient", o.orient);
  w.add("-length", o.length);
  w.add("-mode", o.mode);
  w.add("-maximum", o.maximum);
  w.add("-variable", o.variable);
}

void add_combobox(Words& w, const Combobox::Options& o) {
  w.add("-values", o.values);
  w.add("-textvariable", o.textvariable);
  w.add("-width", o.width);
  w.add("-font", o.font);
  w.add("-state", o.state);
}

// Creates `kind` at a new path under `parent` with the option words that
// `add` makes, then the command when there is one; returns the path.
template <class Options>
std::string create(std::string_view parent, const char* kind, const char* name, const Options& o,
                   void (*add)(Words&, const Options&)) {
  // The path is needed first, as the second word of the command. A label with only its text set
  // gives four words: the kind, the path, "-text" and the text. Unlike run_configure(), this runs
  // even when no option was added, because the two head words alone create the widget.
  const std::string path = new_path(parent, name);
  Words words{Obj(kind), Obj(path)};
  add(words, o);
  words.run();
  return path;
}

// The callback is registered with the widget as its owner. Tk holds one script for a widget and
// event, so binding the same event again replaces the earlier callback.
void bind_virtual(const std::string& path, const char* event, std::function<void()> fn) {
  call({"bind", path, event, command(std::move(fn), path)});
}

}  // namespace

// ---------------------------------------------------------------- Label

Label::Label(std::string_view parent, const Options& o) : Widget(create(parent, "label", "label", o, add_label)) {}
void Label::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_label(w, o);
  run_configure(w);
}
std::string Label::text() const { return call({path_, "cget", "-text"}).str(); }

// ---------------------------------------------------------------- Message

Message::Message(std::string_view parent, const Options& o)
    : Widget(create(parent, "message", "msg", o, add_message)) {}
void Message::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_message(w, o);
  run_configure(w);
}

// ---------------------------------------------------------------- Button

namespace {

// A coloured button keeps its colours under the pointer, its face slightly
// lighter, rather than Tk's grey: the words for the colours set in `o`.
void add_hover(Words& w, const std::string& button, const Button::Options& o) {
  // Worked out from the new background each time, so a change of `bg` carries its hover shade
  // along in the same call.
  if (o.bg) w.add("-activebackground", std::optional<std::string>(lighter_colour(button, *o.bg)));
  // The same colour as "-foreground", so the text does not change under the pointer.
  w.add("-activeforeground", o.fg);
}

}  // namespace

Button::Button(std::string_view parent, const Options& o) : Widget(create(parent, "button", "button", o, add_button)) {
  // Second step, now that path_ is set. When `command`, `bg` and `fg` are all unset, the words
  // stay at the head and no second call is made.
  Words w = configure_words(path_);
  add_hover(w, path_, o);
  w.add("-command", o.command, path_);
  run_configure(w);
}
void Button::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_button(w, o);
  add_hover(w, path_, o);
  w.add("-command", o.command, path_);
  run_configure(w);
}
// Acts like a click, so Tk does nothing while the button is disabled.
void Button::invoke() const { call({path_, "invoke"}); }

// ---------------------------------------------------------------- Checkbutton

Checkbutton::Checkbutton(std::string_view parent, const Options& o)
    : Widget(create(parent, "checkbutton", "check", o, add_checkbutton)) {
  Words w = configure_words(path_);
  w.add("-command", o.command, path_);
  run_configure(w);
}
void Checkbutton::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_checkbutton(w, o);
  w.add("-command", o.command, path_);
  run_configure(w);
}
// Like a click, this toggles the linked variable before the command runs, so the command sees the
// new state.
void Checkbutton::invoke() const { call({path_, "invoke"}); }

// ---------------------------------------------------------------- Entry

Entry::Entry(std::string_view parent, const Options& o) : Widget(create(parent, "entry", "entry", o, add_entry)) {}
void Entry::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_entry(w, o);
  run_configure(w);
}
std::string Entry::text() const { return call({path_, "get"}).str(); }
// Gives the width in pixels in the font the entry has now, asked from Tk at each call so that a
// later configure() counts. It covers the text alone, without the entry's border or padding.
int Entry::measure(std::string_view text) const {
  return call({"font", "measure", call({path_, "cget", "-font"}), Obj(text)}).to_int();
}

// ---------------------------------------------------------------- Listbox

Listbox::Listbox(std::string_view parent, const Options& o)
    : Widget(create(parent, "listbox", "listbox", o, add_listbox)) {}
void Listbox::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_listbox(w, o);
  run_configure(w);
}
void Listbox::clear() const { call({path_, "delete", 0, "end"}); }
void Listbox::append(const std::string& row) const { call({path_, "insert", "end", row}); }
int Listbox::size() const { return call({path_, "size"}).to_int(); }
// Rows count from 0. Tk answers an index past the end with an empty string, which looks the same
// as an empty row; compare with size() where that matters.
std::string Listbox::row(int index) const { return call({path_, "get", index}).str(); }
// Gives the indices of the selected rows, counted from 0, and an empty vector when nothing is
// selected.
std::vector<int> Listbox::selection() const {
  std::vector<int> rows;
  for (const Obj& row : call({path_, "curselection"}).to_list()) rows.push_back(row.to_int());
  return rows;
}
void Listbox::selection_clear() const { call({path_, "selection", "clear", 0, "end"}); }
void Listbox::on_select(std::function<void()> fn) const { bind_virtual(path_, "<<ListboxSelect>>", std::move(fn)); }

// ---------------------------------------------------------------- Text

Text::Text(std::string_view parent, const Options& o) : Widget(create(parent, "text", "text", o, add_text)) {}
// Wraps a path without running any Tk command: nothing is created or checked, so the path must
// name a text widget that exists by the time a method is called.
Text Text::at(std::string path) {
  Text text;
  text.path_ = std::move(path);
  return text;
}
void Text::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_text(w, o);
  run_configure(w);
}
// Tk keeps a line end of its own after the last character, and "end-1c" leaves it out: a widget
// showing "ab" gives "ab", and an empty one gives an empty string.
std::string Text::content() const { return call({path_, "get", "1.0", "end-1c"}).str(); }
void Text::append(std::string_view text) const {
  // A disabled text widget ignores inserts from the program too, so it is made normal for the
  // insert and disabled again afterwards. The state is read first so that an editable widget stays
  // editable.
  const bool read_only = call({path_, "cget", "-state"}).str() == "disabled";
  if (read_only) call({path_, "configure", "-state", "normal"});
  call({path_, "insert", "end", Obj(text)});
  call({path_, "see", "end"});
  if (read_only) call({path_, "configure", "-state", "disabled"});
}
void Text::set_read_only(bool read_only) const {
  call({path_, "configure", "-state", read_only ? "disabled" : "normal"});
}

// ---------------------------------------------------------------- Scrollbar

Scrollbar::Scrollbar(std::string_view parent, const Options& o)
    : Widget(new_path(parent, "scrollbar")), vertical_(o.orient.value_or("vertical") == "vertical") {
  // Does not use create(), because "-orient" is sent even when the field is unset. An unset orient
  // counts as vertical, and a value other than "vertical" as horizontal; vertical_ keeps that
  // choice for attach().
  Words w{o.themed ? "ttk::scrollbar" : "scrollbar", Obj(path_), "-orient", vertical_ ? "vertical" : "horizontal"};
  // These three belong to the classic scrollbar. The themed one does not know them, so they must
  // stay unset when `themed` is on, or Tk refuses the command.
  w.add("-width", o.width);
  w.add("-highlightcolor", o.highlightcolor);
  w.add("-highlightbackground", o.highlightbackground);
  w.run();
}
// Links both directions, and each needs its own call: the first lets the scrollbar move the view,
// the second lets the view set the slider's place and size. The view must support scrolling along
// this scrollbar's axis.
void Scrollbar::attach(const Widget& view) const {
  const char* view_command = vertical_ ? "yview" : "xview";
  const char* scroll_option = vertical_ ? "-yscrollcommand" : "-xscrollcommand";
  // Tk appends its own arguments to this prefix: dragging a vertical slider to the middle runs the
  // view's path with "yview moveto 0.5".
  call({path_, "configure", "-command", Obj::list({Obj(view.path()), view_command})});
  // The view appends the visible range as two fractions: "set 0.25 0.75" means that the middle
  // half is showing.
  call({view.path(), "configure", scroll_option, Obj::list({Obj(path_), "set"})});
}

// ---------------------------------------------------------------- Frame

Frame::Frame(std::string_view parent, const Options& o) : Widget(create(parent, "frame", "frame", o, add_frame)) {}
void Frame::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_frame(w, o);
  run_configure(w);
}
// Stops the frame from shrinking or growing to fit its packed children, so its own width and
// height count. This covers children managed by pack, not by grid.
void Frame::keep_size() const { call({"pack", "propagate", path_, 0}); }

// ---------------------------------------------------------------- Canvas

Canvas::Canvas(std::string_view parent, const Options& o)
    : Widget(create(parent, "canvas", "canvas", o, add_canvas)) {}
void Canvas::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_canvas(w, o);
  run_configure(w);
}
// Returns the number Tk gives the new item, which names it in later canvas commands.
int Canvas::create_text(double x, double y, const TextItem& item) const {
  Words w{Obj(path_), "create", "text", Obj(x), Obj(y)};
  w.add("-anchor", item.anchor);
  // Sent even when empty; the explicit optional selects the string overload of add().
  w.add("-text", std::optional<std::string>(item.text));
  w.add("-font", item.font);
  w.add("-fill", item.fill);
  return w.run().to_int();
}
// The distances are relative and add up: two calls with 10 and 0 shift every item 20 to the right.
void Canvas::move_all(double dx, double dy) const { call({path_, "move", "all", dx, dy}); }
void Canvas::delete_all() const { call({path_, "delete", "all"}); }

// ---------------------------------------------------------------- Progressbar

Progressbar::Progressbar(std::string_view parent, const Options& o)
    : Widget(create(parent, "ttk::progressbar", "progress", o, add_progressbar)) {}
void Progressbar::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_progressbar(w, o);
  run_configure(w);
}
double Progressbar::value() const { return call({path_, "cget", "-value"}).to_double(); }
// The value is measured against "-maximum": with a maximum of 200, a value of 50 fills a quarter
// of a determinate bar.
void Progressbar::set_value(double value) const { call({path_, "configure", "-value", value}); }

// ---------------------------------------------------------------- Combobox

Combobox::Combobox(std::string_view parent, const Options& o)
    : Widget(create(parent, "ttk::combobox", "combo", o, add_combobox)) {}
void Combobox::configure(const Options& o) const {
  Words w = configure_words(path_);
  add_combobox(w, o);
  run_configure(w);
}
std::string Combobox::text() const { return call({path_, "get"}).str(); }
// The text need not be one of the listed values, and setting it this way does not raise the event
// that on_select() listens for.
void Combobox::set_text(const std::string& text) const { call({path_, "set", text}); }
// Gives the index of the present text in the list, counted from 0, or -1 when the text is not in
// it.
int Combobox::current() const { return call({path_, "current"}).to_int(); }
void Combobox::on_select(std::function<void()> fn) const { bind_virtual(path_, "<<ComboboxSelected>>", std::move(fn)); }

}  // namespace folio::tk
