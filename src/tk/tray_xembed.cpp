#include "tk/tray_xembed.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "runtime/process.h"
#include "tk/host.h"
#include "tk/photo.h"
#include "tk/window.h"

namespace folio::tk {
namespace {

// The size an icon starts at, before the tray says its own.
constexpr int kFirstSize = 24;
// How often the icon looks at the size the tray gives it.
constexpr int kSizeCheckMs = 1000;
// How long the pointer rests on the icon before the title shows.
constexpr int kTitleDelayMs = 500;

struct IconState {
  image::Picture picture;
  std::unique_ptr<Photo> photo;
  int size = 0;
  std::string check;  // the command that checks the size
  std::string timer;  // its pending run
  std::string title_window;  // the title's own window, shown beside the pointer
  std::string title_timer;   // the pending showing of the title
};

// The title in a small borderless window below the pointer, as a tray
// shows a status notifier item's tooltip.
void show_title(IconState& state) {
  state.title_timer.clear();
  const std::vector<Obj> pointer = call({"winfo", "pointerxy", "."}).to_list();
  if (pointer.size() != 2 || !window_exists(state.title_window)) return;
  call({"wm", "geometry", state.title_window,
        "+" + std::to_string(pointer[0].to_int() + 12) + "+" + std::to_string(pointer[1].to_int() + 16)});
  call({"wm", "deiconify", state.title_window});
  call({"raise", state.title_window});
}

void hide_title(IconState& state) {
  if (!state.title_timer.empty()) call({"after", "cancel", state.title_timer});
  state.title_timer.clear();
  if (window_exists(state.title_window)) call({"wm", "withdraw", state.title_window});
}

// The square side the tray gives the docked icon; 0 while it is not docked.
int docked_size(const std::string& icon) {
  if (!call({icon, "docked"}).to_bool()) return 0;
  const std::vector<Obj> box = call({icon, "bbox"}).to_list();
  if (box.size() != 4) return 0;
  const int width = box[2].to_int() - box[0].to_int() + 1;
  const int height = box[3].to_int() - box[1].to_int() + 1;
  return std::max(0, std::min(width, height));
}

// Gives the picture the tray's size, then looks again later.
void check_size(const std::string& icon, IconState& state) {
  state.timer.clear();
  if (!window_exists(icon)) return;
  const int size = docked_size(icon);
  if (size > 0 && size != state.size) {
    state.photo->put(image::resize(state.picture, size, size));
    state.size = size;
  }
  state.timer = call({"after", kSizeCheckMs, state.check}).str();
}

void make_icon(const platform::TrayIconSetup& setup, const image::Picture& picture,
               const std::shared_ptr<platform::TrayLoop>& loop,
               const std::string& icon, const std::string& menu) {
  call({"package", "require", "tktray"});
  auto state = std::make_shared<IconState>();
  state->picture = picture;
  state->size = kFirstSize;
  state->photo = std::make_unique<Photo>(image::resize(picture, kFirstSize, kFirstSize));
  call({"tktray::icon", icon, "-image", state->photo->name(), "-class", "Folioware"});

  state->title_window = new_path(".", "traytitle");
  call({"toplevel", state->title_window, "-class", "Folioware", "-background", "black", "-borderwidth", 1});
  call({"wm", "overrideredirect", state->title_window, 1});
  call({"wm", "withdraw", state->title_window});
  // Whatever comes later, the icon's other windows and timers go with it.
  on_destroy(icon, [state, menu] {
    if (alive()) {
      runtime::guarded("ending the tray icon's timers", [&] {
        for (const std::string& timer : {state->timer, state->title_timer}) {
          if (!timer.empty()) call({"after", "cancel", timer});
        }
      });
    }
    for (const std::string& path : {menu, state->title_window}) {
      if (window_exists(path)) call({"destroy", path});
    }
  });
  const std::string title_label = state->title_window + ".text";
  call({"label", title_label, "-text", setup.title, "-background", "#ffffe0", "-foreground", "black", "-padx", 4,
        "-pady", 2});
  call({"pack", title_label});
  const std::weak_ptr<IconState> weak_state = state;
  const std::string show = command(
      [weak_state] {
        if (auto held = weak_state.lock()) show_title(*held);
      },
      icon);
  const std::string enter = command(
      [weak_state, show] {
        auto held = weak_state.lock();
        if (!held) return;
        hide_title(*held);
        held->title_timer = call({"after", kTitleDelayMs, show}).str();
      },
      icon);
  const std::string leave = command(
      [weak_state] {
        if (auto held = weak_state.lock()) hide_title(*held);
      },
      icon);
  call({"bind", icon, "<Enter>", enter});
  call({"bind", icon, "<Leave>", leave});

  call({"menu", menu, "-tearoff", 0});
  auto entries = std::make_shared<const std::vector<platform::TrayMenuEntry>>(setup.menu);
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const std::string chosen = command(
        [loop, entries, i] {
          loop->post([entries, i] { runtime::guarded("tray menu action", (*entries)[i].action); });
        },
        menu);
    call({menu, "add", "command", "-label", (*entries)[i].text, "-command", chosen});
  }
  const std::string popup = command(
      [menu, leave](Args args) {
        call({leave});
        if (args.size() == 3 && window_exists(menu)) call({"tk_popup", menu, args[1], args[2]});
        return Obj();
      },
      icon);
  for (const char* button : {"<ButtonPress-1>", "<ButtonPress-3>"}) {
    call({"bind", icon, button, Obj::list({popup, "%X", "%Y"})});
  }
  state->check = command(
      [icon, weak = std::weak_ptr<IconState>(state)] {
        if (auto held = weak.lock()) check_size(icon, *held);
      },
      icon);
  check_size(icon, *state);
}

void remove_widgets(const std::string& icon, const std::string& menu) {
  for (const std::string& path : {icon, menu}) {
    if (window_exists(path)) call({"destroy", path});
  }
}

class XembedTrayIcon final : public platform::TrayIcon {
 public:
  XembedTrayIcon(std::string icon, std::string menu, std::shared_ptr<std::atomic<bool>> removed)
      : icon_(std::move(icon)), menu_(std::move(menu)), removed_(std::move(removed)) {}
  ~XembedTrayIcon() override {
    *removed_ = true;
    if (alive() && on_ui_thread()) {
      runtime::guarded("removing the tray icon", [&] { remove_widgets(icon_, menu_); });
    } else {
      post([icon = icon_, menu = menu_] { remove_widgets(icon, menu); });
    }
  }
  const char* kind() const override { return "XEmbed"; }

 private:
  std::string icon_;
  std::string menu_;
  std::shared_ptr<std::atomic<bool>> removed_;
};

}  // namespace

std::unique_ptr<platform::TrayIcon> make_xembed_tray_icon(platform::TrayIconSetup setup, image::Picture picture,
                                                          std::shared_ptr<platform::TrayLoop> loop) {
  const std::string icon = new_path(".", "tray");
  const std::string menu = new_path(".", "traymenu");
  auto removed = std::make_shared<std::atomic<bool>>(false);
  auto make = [setup = std::move(setup), picture = std::move(picture), loop, icon, menu, removed] {
    if (*removed || loop->quitting()) return;
    try {
      make_icon(setup, picture, loop, icon, menu);
    } catch (...) {
      runtime::guarded("cleaning up the tray icon", [&] { remove_widgets(icon, menu); });
      loop->fail(std::current_exception());
    }
  };
  // Loading the tray package and making the icon's windows would delay the
  // main window's first showing: the icon comes once the window is drawn.
  post([make = std::move(make), loop, removed]() mutable {
    if (*removed || loop->quitting()) return;
    when_main_window_drawn(std::move(make));
  });
  return std::make_unique<XembedTrayIcon>(icon, menu, std::move(removed));
}

}  // namespace folio::tk
