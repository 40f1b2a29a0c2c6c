#pragma once
#include <cstdint>
#include <vector>

namespace fx {

// A 24-bit bottom-up BMP file of `width` x `height` pixels given as 0x00RRGGBB
// words, `stride` words apart row to row. Needs no display.
std::vector<std::uint8_t> encodeBmp24(const std::uint32_t* pixels, int width, int height, int stride);

}  // namespace fx
