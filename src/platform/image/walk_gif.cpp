#include "platform/image/format_walks.h"

#include <array>
#include <cstdint>
#include <limits>

namespace fx {

namespace {

int gifColourTable(int flags) { return (flags & 0x80) ? 3 << ((flags & 7) + 1) : 0; }

// Skips sub-blocks to their end; false where the file ends first or they
// hold more than `budget` bytes, which is then lessened by what they held.
bool skipGifSubBlocks(ChunkReader& in, std::int64_t& budget)
{
    for (;;) {
        const int size = in.next();
        if (size <= 0)
            return size == 0;
        budget -= size;
        if (budget < 0)
            return false;
        in.skip(size);
    }
}

// Reads an image's LZW code size and data sub-blocks to their end; true
// where the codes stand for at least `area` pixels. Only the length of each
// code's string is kept: one more than that of the code before it.
bool gifDataFills(ChunkReader& in, std::int64_t area)
{
    const int minimum = in.next();
    if (minimum < 1 || minimum > 11)
        return false;
    const int clear = 1 << minimum;
    std::array<std::uint16_t, 4096> lengths{};
    auto lengthOf = [&](int code) { return code < clear ? 1 : lengths[code]; };
    int size = minimum + 1;
    int next = clear + 2;
    int previous = -1;
    std::int64_t pixels = 0;
    std::uint32_t bits = 0;
    int held = 0;
    bool done = false;
    for (;;) {
        const int count = in.next();
        if (count <= 0)
            return count == 0 && pixels >= area;
        if (done) {
            in.skip(count);
            continue;
        }
        for (int i = 0; i < count && !done; ++i) {
            const int byte = in.next();
            if (byte < 0)
                return false;
            bits |= static_cast<std::uint32_t>(byte) << held;
            held += 8;
            while (held >= size && !done) {
                const int code = static_cast<int>(bits & ((1u << size) - 1));
                bits >>= size;
                held -= size;
                if (code == clear) {
                    size = minimum + 1;
                    next = clear + 2;
                    previous = -1;
                    continue;
                }
                // The end code, a code not yet defined, or the picture full.
                if (code == clear + 1 || code > next || (previous < 0 && code > clear)) {
                    done = true;
                    break;
                }
                pixels += code == next ? lengthOf(previous) + 1 : lengthOf(code);
                if (previous >= 0 && next < 4096) {
                    lengths[next] = static_cast<std::uint16_t>(lengthOf(previous) + 1);
                    if (++next == 1 << size && size < 12)
                        ++size;
                }
                previous = code;
                done = pixels >= area;
            }
            if (done)
                in.skip(count - i - 1);
        }
    }
}

}  // namespace

// Walks the blocks from the header to the trailer, every frame included.
// The first frame, the one shown, must fill the logical screen, which is the
// size the decoder makes its pixels at, and its codes the area its header
// declares: a decoder leaves the pixels it was not given black.
bool gifEndsWhole(ChunkReader& in, PictureWalk& walk)
{
    in.skip(6);                   // signature and version
    std::array<int, 5> screen{};  // width, height, flags
    for (int& b : screen)
        b = in.next();
    if (screen[4] < 0)
        return false;
    walk.width = screen[0] | (screen[1] << 8);
    walk.height = screen[2] | (screen[3] << 8);
    in.skip(2 + gifColourTable(screen[4]));
    std::int64_t budget = MaxAncillaryBytes;
    bool first = true;
    for (;;) {
        switch (in.next()) {
        case 0x3B: walk.pieces = {{0, in.position()}}; return !first;
        case 0x21:  // an extension: its label, then sub-blocks
            if (in.next() < 0 || !skipGifSubBlocks(in, budget))
                return false;
            break;
        case 0x2C: {                      // an image: position and size, flags, colour table, LZW code size, data
            std::array<int, 9> header{};  // left, top, width, height, flags
            for (int& b : header)
                b = in.next();
            if (header[8] < 0)
                return false;
            in.skip(gifColourTable(header[8]));
            const std::int64_t left = header[0] | (header[1] << 8);
            const std::int64_t top = header[2] | (header[3] << 8);
            const std::int64_t width = header[4] | (header[5] << 8);
            const std::int64_t height = header[6] | (header[7] << 8);
            if (first) {
                // A screen of no size takes the first frame's.
                if (walk.width == 0 && walk.height == 0) {
                    walk.width = width;
                    walk.height = height;
                }
                if (left != 0 || top != 0 || width != walk.width || height != walk.height)
                    return false;
                if (!gifDataFills(in, width * height))
                    return false;
                first = false;
            } else {
                in.skip(1);
                std::int64_t frames = std::numeric_limits<std::int64_t>::max();
                if (!skipGifSubBlocks(in, frames))
                    return false;
            }
            break;
        }
        default: return false;  // a byte that begins no block: broken here
        }
    }
}

}  // namespace fx
