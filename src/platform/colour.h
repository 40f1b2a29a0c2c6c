#pragma once
// The colours every part shares: 0x00BBGGRR, as the drawing calls take them.
#include <cstdint>

namespace fx {

using COLORREF = std::uint32_t;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>(r & 0xff) | (static_cast<COLORREF>(g & 0xff) << 8) |
           (static_cast<COLORREF>(b & 0xff) << 16);
}

// The colour of a 0xAARRGGBB pixel.
constexpr COLORREF fromArgb(std::uint32_t p) { return ((p >> 16) & 0xff) | (p & 0xff00) | ((p & 0xff) << 16); }

}  // namespace fx
