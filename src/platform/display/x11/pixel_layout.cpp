#include "platform/display/x11/pixel_layout.h"

#include <bit>

namespace fx {

namespace {

// A channel taken to eight bits as X servers and Qt do: a narrower one by
// repeating its bits (five bits 11000 become 11000110), a wider one by dropping
// its lowest bits.
struct Channel {
    explicit Channel(std::uint32_t mask) : shift(std::countr_zero(mask)), bits(std::popcount(mask)) {}
    int shift;
    int bits;
    [[nodiscard]] std::uint32_t operator()(std::uint32_t pixel) const
    {
        const std::uint32_t v = (pixel >> shift) & ((1u << bits) - 1);
        if (bits >= 8)
            return v >> (bits - 8);
        std::uint32_t out = 0;
        for (int filled = 0; filled < 8; filled += bits)
            out |= (v << (8 - bits)) >> filled;
        return out & 0xff;
    }
};

}  // namespace

std::optional<PixelLayout> pixelLayoutOf(const ServerPixels& server)
{
    if (!server.leastSignificantByteFirst || !server.trueColour)
        return std::nullopt;
    if (!server.red || !server.green || !server.blue)
        return std::nullopt;
    if (server.bitsPerPixel != 16 && server.bitsPerPixel != 24 && server.bitsPerPixel != 32)
        return std::nullopt;
    return PixelLayout{server.red, server.green, server.blue, server.bitsPerPixel};
}

void convertRows(const std::uint8_t* data, std::ptrdiff_t stride, const PixelLayout& layout, const PixelRows& out)
{
    // The usual screen: 32 bits a pixel, eight for each channel, as the rows have them.
    if (layout.bitsPerPixel == 32 && layout.red == 0xff0000 && layout.green == 0xff00 && layout.blue == 0xff) {
        for (int y = 0; y < out.height; ++y) {
            const auto* src = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            std::uint32_t* dst = out.row(y);
            for (int x = 0; x < out.width; ++x)
                dst[x] = src[x] | 0xff000000u;
        }
        return;
    }
    const Channel red(layout.red), green(layout.green), blue(layout.blue);
    const int bytes = layout.bitsPerPixel / 8;
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* src = data + y * stride;
        std::uint32_t* dst = out.row(y);
        for (int x = 0; x < out.width; ++x, src += bytes) {
            std::uint32_t p = src[0] | (src[1] << 8);
            if (bytes >= 3)
                p |= static_cast<std::uint32_t>(src[2]) << 16;
            if (bytes == 4)
                p |= static_cast<std::uint32_t>(src[3]) << 24;
            dst[x] = 0xff000000u | (red(p) << 16) | (green(p) << 8) | blue(p);
        }
    }
}

}  // namespace fx
