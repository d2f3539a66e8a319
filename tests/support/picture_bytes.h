// Picture files changed byte by byte, for tests of what a damaged or
// untruthful header does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace folio::testing {

inline void put_big_endian(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (size - 1 - i)));
}

// The CRC-32 of PNG chunks over bytes[at, at + length).
inline std::uint32_t png_crc32(const std::string& bytes, std::size_t at, std::size_t length) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = at; i < at + length; ++i) {
    crc ^= static_cast<std::uint8_t>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The PNG file `png` with its header saying width x height, with a right
// checksum.
inline std::string png_claiming(std::string png, std::uint32_t width, std::uint32_t height) {
  put_big_endian(png, 16, width, 4);
  put_big_endian(png, 20, height, 4);
  put_big_endian(png, 29, png_crc32(png, 12, 17), 4);
  return png;
}

inline std::string little_endian(std::uint32_t value, int size) {
  std::string out(size, '\0');
  for (int i = 0; i < size; ++i) out[i] = static_cast<char>(value >> (8 * i));
  return out;
}

// A grey TIFF file of about 16 KB whose one deflated strip claims width x
// height pixels; its data is 16 KB of noise, which no decoder gets far into.
inline std::string tiff_claiming(std::uint32_t width, std::uint32_t height) {
  struct Field {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  const std::uint32_t data_at = 8 + 2 + 9 * 12 + 4;
  const std::uint32_t data_size = 16 * 1024;
  const Field fields[] = {{256, 4, width},   {257, 4, height}, {258, 3, 8},      {259, 3, 8},        {262, 3, 1},
                          {273, 4, data_at}, {277, 3, 1},      {278, 4, height}, {279, 4, data_size}};
  std::string out = "II*";
  out += '\0';
  out += little_endian(8, 4);
  out += little_endian(9, 2);
  for (const Field& f : fields) {
    out += little_endian(f.tag, 2) + little_endian(f.type, 2) + little_endian(1, 4) + little_endian(f.value, 4);
  }
  out += little_endian(0, 4);
  std::mt19937 random(3);
  for (std::uint32_t i = 0; i < data_size; ++i) out += static_cast<char>(random());
  return out;
}

}  // namespace folio::testing
