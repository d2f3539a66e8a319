// folioware_screens: builds one screen and saves a picture of its window.
//
//   folioware_screens --list          names and descriptions of the screens
//   folioware_screens NAME OUT.png    build NAME, wait until it is drawn,
//                                     capture its top-level window
//
// Run it under an X server of its own (scripts/screenshot does).
#include <vips/vips8>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "runtime/process.h"
#include "screens.h"
#include "tk/host.h"
#include "tk/host_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tk.h>

namespace folio::screens {

namespace {

struct Entry {
  std::string about;
  Builder builder;
};

std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> m;
  return m;
}

// Lets Tk draw everything, including what it draws when idle.
void settle(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  tk::run_until([&] { return std::chrono::steady_clock::now() >= until; });
  tk::call({"update"});
}

// The window's pixels as they are on the screen, with its child windows; or,
// for "root:X,Y,W,H", that part of the whole screen (a tray and its menu
// belong to no window of ours).
void capture(const std::string& toplevel, const std::string& out) {
  Tk_Window main = Tk_MainWindow(tk::interp());
  Display* display = Tk_Display(main);
  Window window = 0;
  int x = 0, y = 0, w = 0, h = 0;
  if (toplevel.starts_with("root:")) {
    window = DefaultRootWindow(display);
    if (std::sscanf(toplevel.c_str() + 5, "%d,%d,%d,%d", &x, &y, &w, &h) != 4) {
      throw std::runtime_error("a part of the screen is root:X,Y,W,H");
    }
  } else {
    window = std::stoul(tk::call({"winfo", "id", toplevel}).str(), nullptr, 16);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) throw std::runtime_error("cannot read the window");
    w = attributes.width;
    h = attributes.height;
  }
  XImage* image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot capture the window");
  auto shift_of = [](unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return shift;
  };
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      unsigned char* d = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      d[0] = static_cast<unsigned char>((p & image->red_mask) >> rs);
      d[1] = static_cast<unsigned char>((p & image->green_mask) >> gs);
      d[2] = static_cast<unsigned char>((p & image->blue_mask) >> bs);
    }
  }
  XDestroyImage(image);
  vips::VImage::new_from_memory(rgb.data(), rgb.size(), w, h, 3, VIPS_FORMAT_UCHAR)
      .pngsave(out.c_str(), vips::VImage::option()->set("compression", 9)->set("strip", true));
}

}  // namespace

bool add(const char* name, const char* about, Builder builder) {
  registry()[name] = Entry{about, std::move(builder)};
  return true;
}

}  // namespace folio::screens

int main(int argc, char** argv) {
  using namespace folio;
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const auto& [name, entry] : screens::registry()) std::cout << name << "\t" << entry.about << "\n";
    return 0;
  }
  if (argc != 3) {
    std::cerr << "usage: folioware_screens --list | NAME OUT.png\n";
    return 2;
  }
  const auto found = screens::registry().find(argv[1]);
  if (found == screens::registry().end()) {
    std::cerr << "folioware_screens: no screen named " << argv[1] << "\n";
    return 2;
  }
  try {
    if (VIPS_INIT(argv[0])) throw std::runtime_error(vips_error_buffer());
    tk::init(argv[0]);
    const std::string name = argv[1];
    const std::string out = argv[2];
    auto capture_and_exit = [name, out](const std::string& toplevel) {
      try {
        screens::settle(600);
        screens::capture(toplevel, out);
        std::cout << "folioware_screens: " << name << " -> " << out << "\n";
      } catch (const std::exception& e) {
        std::cerr << "folioware_screens: " << e.what() << "\n";
        runtime::exit_process(1);
      }
      runtime::exit_process(0);
    };
    capture_and_exit(found->second.builder(screens::Context{FOLIOWARE_SOURCE_DIR, capture_and_exit}));
  } catch (const std::exception& e) {
    std::cerr << "folioware_screens: " << e.what() << "\n";
    return 1;
  }
  runtime::exit_process(0);
}
