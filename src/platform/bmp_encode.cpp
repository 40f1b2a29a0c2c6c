/*
 * Builds a whole BMP file in memory: a 54-byte header, then the pixel rows from the bottom up. The
 * header numbers go through put16 and put32, which write the low byte first whatever the machine's
 * own byte order.
 */
#include "platform/bmp_encode.h"

namespace fx {

namespace {
void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
}
void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}
}  // namespace

std::vector<std::uint8_t> encodeBmp24(const std::uint32_t* pixels, int width, int height, int stride)
{
    constexpr std::uint32_t headerSize = 14 + 40;
    // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and become 16.
    const std::uint32_t rowSize = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t imageSize = rowSize * static_cast<std::uint32_t>(height);
    // The zero fill supplies the row padding and the header fields not set below.
    std::vector<std::uint8_t> out(headerSize + imageSize, 0);
    std::uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, headerSize + imageSize);
    put32(h + 10, headerSize);
    put32(h + 14, 40);
    put32(h + 18, static_cast<std::uint32_t>(width));
    put32(h + 22, static_cast<std::uint32_t>(height));
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, imageSize);
    put32(h + 38, 3780);  // 96 DPI in pixels per metre
    put32(h + 42, 3780);
    for (int y = 0; y < height; ++y) {
        // File row 0 is the last source row.
        const std::uint32_t* src = pixels + static_cast<std::size_t>(height - 1 - y) * stride;
        std::uint8_t* dst = h + headerSize + static_cast<std::size_t>(y) * rowSize;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = src[x];
            // Bytes go out blue, green, red; the word's top byte is dropped.
            dst[3 * x] = p & 0xff;
            dst[3 * x + 1] = (p >> 8) & 0xff;
            dst[3 * x + 2] = (p >> 16) & 0xff;
        }
    }
    return out;
}

}  // namespace fx
