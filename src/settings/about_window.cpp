#include "settings/about_window.h"

#include <exception>

#include "main_window/picture_scaling.h"
#include "platform/launch.h"
#include "runtime/log.h"
#include "settings/core/about_text.h"
#include "tk/window.h"

namespace folio::settings {

namespace {

// Opens an address in the web browser; a browser that cannot be started is
// only logged.
void open_link(const char* address) {
  try {
    platform::open_address(address);
  } catch (const std::exception& e) {
    log_line(std::string("[err]無法開啟連結 ") + address + " " + e.what());
  }
}

}  // namespace

std::shared_ptr<DynamicRollingText> about_credits(const std::string& parent, const std::string& version) {
  return std::make_shared<DynamicRollingText>(parent, about_text_lines(version), 300, 500, 1, 30,
                                              RollingFont{"Bahnschrift", 10, {"bold"}});
}

std::string build_about_window(const AboutContext& context) {
  const tk::Toplevel window(
      context.owner,
      {.title = "關於", .geometry = "480x340", .icon = context.icon, .resizable = false, .kind = "about"});

  // The left half: a frame of 230 pixels that keeps its size whatever it holds.
  const tk::Frame text_frame(window.path(), {.width = 230, .height = 230});
  text_frame.pack({.side = "left", .fill = "y", .expand = true, .pady = 10});
  text_frame.keep_size();

  // The right half: the product picture, owned by its label.
  auto picture = std::make_shared<tk::Photo>(main_window::resize_picture(context.picture, 230, 230));
  const tk::Label picture_label(window.path(), {.image = picture->name()});
  tk::keep_with(picture_label.path(), picture);
  picture_label.pack({.side = "right"});

  const std::string about_path = window.path();
  const std::string links_icon = context.links_icon;
  tk::ThemedButton more(window.path(), {.width = 4,
                                        .height = 2,
                                        .corner_radius = 10,
                                        .text = "更多連結",
                                        .command = [about_path, links_icon] { more_url_window(about_path, links_icon); }});
  // At the lower right below the picture: its corner 6 pixels inside the
  // window's, so the whole button shows whatever the font's size.
  more.place({"-relx", 1.0, "-rely", 1.0, "-anchor", "se", "-x", -6, "-y", -6});

  // The rolling text keeps itself while its canvas lives.
  const auto credits = about_credits(text_frame.path(), context.version);
  tk::Widget(credits->path()).pack({.side = "right", .fill = "y", .expand = true, .anchor = "center"});
  return window.path();
}

std::string more_url_window(const std::string& about_window, const std::string& icon) {
  const tk::Toplevel window(about_window,
                            {.title = "更多連結", .geometry = "300x200", .icon = icon, .resizable = false, .kind = "links"});
  struct Link {
    const char* text;
    const char* colour;
    const char* hover;
    const char* address;
  };
  const Link links[] = {
      {"官方網站", "#ffd026", "#fff53b", kDownloadPage},
      {"許可協議", "#3badff", "#5ce9ff", kLicencePage},
  };
  for (const Link& link : links) {
    const char* address = link.address;
    tk::ThemedButton(window.path(), {.corner_radius = 10,
                                     .fg_color = link.colour,
                                     .hover_color = link.hover,
                                     .text_color = "#333",
                                     .text = link.text,
                                     .font = tk::Font{"", 14, {"bold"}},
                                     .command = [address] { open_link(address); }})
        .pack({.side = "top", .fill = "both", .expand = true, .padx = 8, .pady = 8});
  }
  return window.path();
}

}  // namespace folio::settings
