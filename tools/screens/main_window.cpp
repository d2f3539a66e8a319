// The main window as the program builds it: the application object run in a
// program folder of its own, once with the default look and once with a
// wallpaper and a tool-bar colour set in config.ini.
#include <vips/vips8>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/folioware.h"
#include "app/program.h"
#include "screens.h"
#include "tk/host.h"

namespace {

namespace fs = std::filesystem;

// A program folder beside the source tree's pictures; `config` becomes its
// config.ini unless empty (the program then writes a fresh one).
fs::path program_folder(const fs::path& source_dir, const std::string& config) {
  const fs::path root = fs::temp_directory_path() / "folioware-screens-main";
  fs::remove_all(root);
  fs::create_directories(root);
  fs::create_directory_symlink(source_dir / "assets", root / "assets");
  if (!config.empty()) std::ofstream(root / "config.ini", std::ios::binary) << config;
  return root;
}

// Runs the application object without the background program; the first step
// of its event loop captures the main window, once `ready` holds, and ends
// the process.
std::string run_main_window(const folio::screens::Context& context, const fs::path& root,
                            std::function<bool()> ready = [] { return true; }) {
  folio::app::set_program_folder(root);
  std::vector<std::string> words{(root / "folioware").string(), "--no-background"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  folio::app::set_command_line(static_cast<int>(words.size()), argv.data());
  folio::screens::capture_when_up([ready] { return ready() ? std::string(".") : std::string(); }, context);
  folio::Folioware application;
  throw std::runtime_error("the main window was closed before it was captured");
}

}  // namespace

FOLIO_SCREEN(main_window, "the main window with the default look") {
  return run_main_window(context, program_folder(context.source_dir, ""));
}

FOLIO_SCREEN(main_window_wallpaper, "the main window with a wallpaper and a tool-bar colour from config.ini") {
  const fs::path root = program_folder(context.source_dir, "");
  const fs::path wallpaper = root / "wallpaper.png";
  const folio::image::Picture paper = folio::screens::soft_wallpaper(1920, 1080);
  vips::VImage::new_from_memory(const_cast<std::uint8_t*>(paper.rgba().data()), paper.rgba().size(), paper.width(),
                                paper.height(), 4, VIPS_FORMAT_UCHAR)
      .pngsave(wallpaper.c_str());
  std::ofstream(root / "config.ini", std::ios::binary)
      << "SetBackground>{" << wallpaper.string() << "}\r\nSetToolBarColor>{#f5b83d}\r\n";
  // The wallpaper is opened off the UI thread: the window is captured once
  // the canvas shows it.
  return run_main_window(context, root, [] {
    const std::string canvas = folio::tk::call({"grid", "slaves", ".", "-row", 0, "-column", 0}).str();
    return !canvas.empty() && !folio::tk::call({canvas, "find", "all"}).str().empty();
  });
}
