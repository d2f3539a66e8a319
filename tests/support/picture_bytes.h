// Picture files changed byte by byte, for tests of what a damaged or
// untruthful header does.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace folio::testing
