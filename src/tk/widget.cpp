#include "tk/widget.h"

namespace folio::tk {

Obj Font::obj() const {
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

bool Widget::exists() const { return alive() && call({"winfo", "exists", path_}).to_bool(); }

void Widget::grid(std::initializer_list<Obj> options) const { manage("grid", path_, options); }
void Widget::pack(std::initializer_list<Obj> options) const { manage("pack", path_, options); }
void Widget::place(std::initializer_list<Obj> options) const { manage("place", path_, options); }
void Widget::grid_remove() const { call({"grid", "remove", path_}); }
void Widget::pack_forget() const { call({"pack", "forget", path_}); }
void Widget::place_forget() const { call({"place", "forget", path_}); }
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
    if (call({"winfo", "toplevel", name}).str() == name) continue;
    result.push_back(name);
  }
  return result;
}

void Widget::update_idletasks() const { call({"update", "idletasks"}); }
void Widget::focus_force() const { call({"focus", "-force", path_}); }
void Widget::destroy() const { call({"destroy", path_}); }

}  // namespace folio::tk
