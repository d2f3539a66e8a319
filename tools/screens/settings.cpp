// The settings window, with a colour chosen in its list and one typed, and
// the about window with its links window, each opened from a running
// application object as its tool-bar buttons open them.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/folioware.h"
#include "app/program.h"
#include "screens.h"
#include "tk/file_dialog.h"
#include "tk/host.h"
#include "tk/message_box.h"
#include "tk/themed.h"

namespace {

namespace fs = std::filesystem;
using folio::tk::call;

// The first widget below `root` of Tk class `tk_class`, depth first.
std::string first_of_class(const std::string& root, const std::string& tk_class) {
  for (const auto& child : call({"winfo", "children", root}).to_list()) {
    if (call({"winfo", "class", child}).str() == tk_class) return child.str();
    const std::string below = first_of_class(child.str(), tk_class);
    if (!below.empty()) return below;
  }
  return {};
}

// Runs the application object without the background program in a program
// folder beside the source tree's pictures; at the first step of its event
// loop, with the main window hidden, `open` opens the window to capture and
// names it (or names none and captures it itself once it is up).
const fs::path kRoot = fs::temp_directory_path() / "folioware-screens-settings";

std::string run_application(const folio::screens::Context& context, std::function<std::string()> open) {
  const fs::path& root = kRoot;
  fs::remove_all(root);
  fs::create_directories(root);
  fs::create_directory_symlink(context.source_dir / "assets", root / "assets");
  folio::app::set_program_folder(root);
  std::vector<std::string> words{(root / "folioware").string(), "--no-background"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  folio::app::set_command_line(static_cast<int>(words.size()), argv.data());
  folio::tk::post([&context, open] {
    call({"wm", "withdraw", "."});
    const std::string window = open();
    if (!window.empty()) context.capture_and_exit(window);
  });
  folio::Folioware application;
  throw std::runtime_error("the main window was closed before it was captured");
}

// Presses the tool-bar button that opens the window and gives the window it
// opened.
std::string press_tool(int index) {
  const std::string tool_bar = call({"grid", "slaves", ".", "-row", 1, "-column", 0}).str();
  const auto before = call({"winfo", "children", "."}).to_list();
  folio::tk::ThemedButton::at(call({"winfo", "children", tool_bar}).to_list().at(index).str())->invoke();
  const auto after = call({"winfo", "children", "."}).to_list();
  return after.back().str();
}

// Opens the settings window, chooses the file `name` with `bytes` in it as
// the wallpaper and captures the box that refuses it.
std::string refused_picture(const folio::screens::Context& context, const std::string& name, const std::string& bytes) {
  return run_application(context, [&context, name, bytes] {
    const std::string window = press_tool(1);
    const fs::path file = kRoot / name;
    std::ofstream(file, std::ios::binary) << bytes;
    folio::tk::dialog_seam::answer_next(file.string());
    for (const auto& child : call({"winfo", "children", first_of_class(window, "Frame")}).to_list()) {
      if (call({"winfo", "class", child}).str() == "Button" && call({child, "cget", "-text"}).str() == "更換背景圖片") {
        call({child, "invoke"});
      }
    }
    folio::screens::capture_when_up(
        [] {
          const auto boxes = folio::tk::box_seam::open_boxes();
          return boxes.empty() ? std::string() : boxes.back();
        },
        context);
    return std::string();
  });
}

// A TIFF file's header claiming width x height pixels, and nothing more.
std::string tiff_head_claiming(std::uint32_t width, std::uint32_t height) {
  const auto le = [](std::uint32_t value, int size) {
    std::string out(size, '\0');
    for (int i = 0; i < size; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
  };
  const std::uint32_t fields[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1},
                                     {262, 3, 1},     {273, 4, 122},    {277, 3, 1}, {278, 4, height},
                                     {279, 4, 4096}};
  std::string out = std::string("II*") + '\0' + le(8, 4) + le(9, 2);
  for (const auto& f : fields) out += le(f[0], 2) + le(f[1], 2) + le(1, 4) + le(f[2], 4);
  return out + le(0, 4) + std::string(4096, '\0');
}

}  // namespace

FOLIO_SCREEN(settings_window, "the settings window, a colour chosen in the list and one typed") {
  return run_application(context, [] {
    const std::string window = press_tool(1);
    call({first_of_class(window, "TCombobox"), "set", "水藍色"});
    const std::string entry = first_of_class(window, "Entry");
    call({entry, "insert", 0, "#FF8800"});
    return window;
  });
}

FOLIO_SCREEN(settings_unreadable_picture, "the settings window refusing a text file named fake.png as the wallpaper") {
  return refused_picture(context, "fake.png", "這是一份文字檔，不是圖片。\n");
}

FOLIO_SCREEN(settings_picture_too_large, "the settings window refusing a picture whose header claims 30000x30000") {
  return refused_picture(context, "huge.tif", tiff_head_claiming(30000, 30000));
}

FOLIO_SCREEN(about_window, "the about window with its credits rolling") {
  return run_application(context, [] { return press_tool(0); });
}

FOLIO_SCREEN(about_links_window, "the links window of the about window") {
  return run_application(context, [] {
    const std::string about = press_tool(0);
    for (const auto& child : call({"winfo", "children", about}).to_list()) {
      if (const auto more = folio::tk::ThemedButton::at(child.str())) more->invoke();
    }
    const std::string links = call({"winfo", "children", about}).to_list().back().str();
    // Without a window manager the about window may stay above it.
    call({"update"});
    call({"raise", links});
    return links;
  });
}
