#pragma once
// The screen's pixels to 32-bit true colour through the visual's channel masks, as X servers of 16, 24 and 30 bits
// a pixel store them. Needs no display.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/pixel_rows.h"

namespace fx {

// How the screen stores a pixel: its channels' masks and its size in bits.
struct PixelLayout {
    std::uint32_t red = 0, green = 0, blue = 0;
    int bitsPerPixel = 0;
};

// What the server says of its images and of the visual read.
struct ServerPixels {
    bool leastSignificantByteFirst = true;
    int bitsPerPixel = 0;
    bool trueColour = true;  // TrueColor or DirectColor, whose masks give the colour
    std::uint32_t red = 0, green = 0, blue = 0;
};

// The layout to convert from; none where the pixels cannot be read as colours (a palette, a byte order or a size
// in bits the conversion does not know).
[[nodiscard]] std::optional<PixelLayout> pixelLayoutOf(const ServerPixels& server);

// Converts `out.height` Z-pixmap rows of `out.width` pixels, `stride` bytes apart, into opaque 0xFFRRGGBB pixels.
void convertRows(const std::uint8_t* data, std::ptrdiff_t stride, const PixelLayout& layout, const PixelRows& out);

}  // namespace fx
