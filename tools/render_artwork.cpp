// Renders the program's pictures from their drawings: reads the list in
// tools/artwork/artwork.txt and writes each PNG and ICO file it names.
//
//   render_artwork LIST OUTPUT_FOLDER
//
// The output is the same byte for byte for the same drawings, so the asset
// store's digests change only when a picture does.
#include <vips/vips8>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vips::VImage;

namespace {

// Divisor for the load scale in render: at size 16 a drawing is scaled by 0.25, at size 256 by 4.
// It is a double so that size / kGrid keeps its fraction.
constexpr double kGrid = 64.0;  // the drawings' own size

// Scales the drawing while it is loaded, so each size is drawn from the vectors and not resampled
// from another bitmap. The result is 8-bit sRGB with an alpha band, and dib_bytes relies on that
// when it steps four bytes per pixel.
VImage render(const fs::path& drawing, int size) {
  VImage image = VImage::svgload(drawing.c_str(), VImage::option()->set("scale", size / kGrid));
  image = image.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
  // A picture without alpha gets a fully opaque fourth band.
  if (image.bands() == 3) image = image.bandjoin_const({255});
  // Checks the grid through the result: a 32 x 32 drawing asked for at 128 is scaled by 2, comes
  // out 64 x 64 and is refused. A drawing that is not square fails too.
  if (image.width() != size || image.height() != size) {
    throw std::runtime_error(drawing.string() + " is not drawn on a 64 x 64 grid");
  }
  return image;
}

// The encoder allocates the buffer, so it is copied into the vector and then released with g_free.
// Stripping keeps metadata out of the file.
std::vector<std::uint8_t> png_bytes(const VImage& image) {
  void* data = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(".png", &data, &size, VImage::option()->set("compression", 9)->set("strip", true));
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  g_free(data);
  return bytes;
}

// Writes the low byte first, whatever the machine's own byte order: 0x0120 becomes 20 01.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(v & 0xff);
  out.push_back((v >> 8) & 0xff);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff);
}

// An icon entry in BMP form: a 32-bit BGRA bitmap, bottom row first, and
// the AND mask that marks fully transparent pixels for older readers.
std::vector<std::uint8_t> dib_bytes(const VImage& image) {
  const int w = image.width();
  const int h = image.height();
  std::size_t size = 0;
  // The pixels arrive as one block with no padding between rows, so pixel (x, y) starts at (y * w
  // + x) * 4. The block is owned here and freed after the mask is built.
  void* data = image.write_to_memory(&size);
  const auto* px = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t> out;
  // The header is 40 bytes and starts with its own length: three 32-bit fields, two 16-bit ones
  // and six zero fields make 12 + 4 + 24.
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(w));
  // The height counts the colour rows and the mask rows together, so a 32-pixel icon stores 64.
  put32(out, static_cast<std::uint32_t>(h * 2));
  put16(out, 1);
  put16(out, 32);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = px + (static_cast<std::size_t>(y) * w + x) * 4;
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  // One bit per pixel, padded to a multiple of four bytes: width 16 gives 4 bytes, width 48 gives
  // 8.
  const int mask_row = (w + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(mask_row, 0);
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit, so x = 10 sets 0x20 in row[1]. Only an alpha of
      // exactly 0 is marked; faint pixels stay unmarked.
      if (px[(static_cast<std::size_t>(y) * w + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  g_free(data);
  return out;
}

// An ICO file: 256-pixel entries as PNG, smaller ones as BMP, as icons are
// usually written.
std::vector<std::uint8_t> ico_bytes(const fs::path& drawing, const std::vector<int>& sizes) {
  std::vector<std::vector<std::uint8_t>> entries;
  for (int size : sizes) {
    const VImage image = render(drawing, size);
    // The images are encoded before the directory is written, because the directory states each
    // one's length and offset.
    entries.push_back(size >= 256 ? png_bytes(image) : dib_bytes(image));
  }
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(sizes.size()));
  // Image data begins after the 6-byte header and 16 bytes per entry: with three sizes the first
  // image is at 54.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Width and height have one byte each, and the format reads 0 as 256; the remainder turns 256
    // into 0 and leaves 48 as it is.
    out.push_back(static_cast<std::uint8_t>(sizes[i] % 256));
    out.push_back(static_cast<std::uint8_t>(sizes[i] % 256));
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(entries[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(entries[i].size());
  }
  // Must keep the order of the directory, since the offsets were summed in that order.
  for (const auto& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Each list line goes through render and an encoder to write_file before the next line is read, so
// files written ahead of a bad line remain. Wrong usage returns 2, any other failure 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: render_artwork LIST OUTPUT_FOLDER\n";
    return 2;
  }
  if (VIPS_INIT(argv[0])) {
    std::cerr << vips_error_buffer();
    return 1;
  }
  try {
    const fs::path list(argv[1]);
    // Drawings are looked up beside the list, not in the current directory.
    const fs::path folder = list.parent_path();
    const fs::path output(argv[2]);
    fs::create_directories(output);
    std::ifstream in(list);
    if (!in) throw std::runtime_error("cannot read " + list.string());
    std::string line;
    int written = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string name, drawing;
      std::vector<int> sizes;
      words >> name >> drawing;
      for (int size; words >> size;) sizes.push_back(size);
      if (name.empty() || drawing.empty() || sizes.empty()) throw std::runtime_error("bad line: " + line);
      const fs::path source = folder / drawing;
      const std::string ext = fs::path(name).extension().string();
      // The extension is compared exactly, in lower case; a .png line with two sizes falls through
      // to the error.
      if (ext == ".png" && sizes.size() == 1) {
        write_file(output / name, png_bytes(render(source, sizes[0])));
      } else if (ext == ".ico") {
        write_file(output / name, ico_bytes(source, sizes));
      } else {
        throw std::runtime_error("a .png file takes one size, a .ico file one or more: " + line);
      }
      ++written;
    }
    std::cout << "render_artwork: wrote " << written << " files into " << output.string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "render_artwork: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
