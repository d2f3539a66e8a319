// Picture files written for tests that need pictures of a given size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace folio::testing {

// `pixels` (8-bit RGB when `bands` is 3, RGBA when 4, rows without padding)
// written as a PNG file, quickly compressed.
void write_png(const std::filesystem::path& path, int width, int height, int bands,
               const std::vector<std::uint8_t>& pixels);

// A width x height picture of `bands` bands of ramps, a disc, thin lines and
// noise (with alpha of every kind when 4): detail at every scale.
std::vector<std::uint8_t> drawn_pixels(int width, int height, int bands);

}  // namespace folio::testing
