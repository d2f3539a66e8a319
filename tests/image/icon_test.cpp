#include "image/icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/picture.h"
#include "support/config_files.h"

namespace fs = std::filesystem;
using folio::image::ImageError;
using folio::image::detail::largest_icon_entry;
using folio::image::detail::looks_like_icon;
using folio::testing::read_bytes;
using folio::testing::TempDir;
using folio::testing::write_bytes;

namespace {

const fs::path kFixtures = fs::path(FOLIOWARE_SOURCE_DIR) / "tests/fixtures/pictures";

struct Entry {
  std::uint8_t dir_width, dir_height;  // what the directory claims (0 means 256)
  std::string data;
};

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// An icon file holding `entries` in order.
std::string icon_file(const std::vector<Entry>& entries) {
  std::string out;
  put_le(out, 0, 2);
  put_le(out, 1, 2);
  put_le(out, static_cast<std::uint32_t>(entries.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
  for (const Entry& e : entries) {
    out += static_cast<char>(e.dir_width);
    out += static_cast<char>(e.dir_height);
    put_le(out, 0, 2);
    put_le(out, 1, 2);
    put_le(out, 32, 2);
    put_le(out, static_cast<std::uint32_t>(e.data.size()), 4);
    put_le(out, offset, 4);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const Entry& e : entries) out += e.data;
  return out;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(IconFile, IsRecognisedByItsHeaderOnly) {
  const struct {
    std::string head;
    bool icon;
  } cases[] = {
      {std::string("\0\0\1\0\1\0", 6), true},    // icon, one entry
      {std::string("\0\0\2\0\3\0", 6), true},    // cursor, three entries
      {std::string("\0\0\1\0\0\0", 6), false},   // no entries
      {std::string("\0\0\3\0\1\0", 6), false},   // another type
      {std::string("\1\0\1\0\1\0", 6), false},   // reserved word set
      {std::string("\0\0\1\0", 4), false},       // cut short
      {"\x89PNG\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_icon(bytes_of(c.head)), c.icon) << testing::PrintToString(c.head);
}

// The directory can only say "256 or more" (0), so the entries' own headers
// decide: here the entry the directory calls larger is the smaller one.
TEST(IconFile, TakesTheLargestEntryByItsOwnHeaderAndTheFirstOfEqualOnes) {
  const std::string small = read_bytes(kFixtures / "rgba.png");  // 4x3
  const std::string wide = read_bytes(kFixtures / "wide.png");   // 400x100
  const std::string file = icon_file({{0, 0, small}, {200, 200, wide}, {0, 0, wide}});
  const auto entry = largest_icon_entry(bytes_of(file));
  EXPECT_EQ(entry.index, 1);
  EXPECT_EQ(entry.width, 400);
  EXPECT_EQ(entry.height, 100);
  EXPECT_TRUE(entry.png);
  EXPECT_EQ(entry.size, wide.size());
  EXPECT_EQ(entry.offset, 6 + 3 * 16 + small.size());

  // A bitmap entry's height counts its mask rows too.
  std::string bitmap(40, '\0');
  bitmap[0] = 40;
  bitmap[4] = 20;        // width 20
  bitmap[8] = 2 * 30;    // 30 rows of colour and 30 of mask
  const auto tall = largest_icon_entry(bytes_of(icon_file({{16, 16, small}, {16, 16, bitmap}})));
  EXPECT_EQ(tall.index, 1);
  EXPECT_FALSE(tall.png);
  EXPECT_EQ(tall.width, 20);
  EXPECT_EQ(tall.height, 30);
}

// A directory that cannot be taken apart is refused as damaged: no loader
// is left to take the file apart by its own rules.
TEST(IconFile, ADirectoryPointingOutsideTheFileIsRefused) {
  std::string file = icon_file({{4, 3, read_bytes(kFixtures / "rgba.png")}});
  EXPECT_EQ(largest_icon_entry(bytes_of(file)).width, 4);
  file.pop_back();  // the entry now ends past the file
  for (const std::string& bad : {file, file.substr(0, 12) /* directory cut short */}) {
    try {
      largest_icon_entry(bytes_of(bad));
      ADD_FAILURE() << "taken apart";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.fault(), folio::image::ImageFault::damaged) << e.what();
    }
  }
}

TEST(IconFile, OpensAsItsLargestPngEntryAndADamagedOneRaisesWithTheFileName) {
  TempDir dir;
  const fs::path good = dir.path() / "good.ico";
  write_bytes(good, icon_file({{4, 3, read_bytes(kFixtures / "rgba.png")}, {0, 0, read_bytes(kFixtures / "wide.png")}}));
  const auto picture = folio::image::open_picture(good);
  EXPECT_EQ(picture.width(), 400);
  EXPECT_EQ(picture.height(), 100);

  const fs::path bad = dir.path() / "bad.ico";
  write_bytes(bad, icon_file({{0, 0, read_bytes(kFixtures / "damaged.png")}}));
  try {
    folio::image::open_picture(bad);
    ADD_FAILURE() << "the damaged entry opened";
  } catch (const ImageError& e) {
    EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
  }
}

}  // namespace
