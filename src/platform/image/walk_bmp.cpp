#include "platform/image/format_walks.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace fx {

namespace {

// Walks a run-length stream (8 or 4 bits a pixel) to its end-of-bitmap
// marker, which must come once the last row is reached: pixels a stream that
// stops early never reaches would show the palette's first colour. A skip
// (a delta, an end of line) reaches the pixels it passes on purpose.
bool runLengthEndsWhole(ChunkReader& in, std::int64_t height, bool fourBits)
{
    std::int64_t row = 0;
    for (;;) {
        const int count = in.next();
        const int code = in.next();
        if (code < 0)
            return false;
        if (count > 0)
            continue;  // a run of `count` pixels of one colour pair
        switch (code) {
        case 0: ++row; break;
        case 1: return row >= height - 1;
        case 2: {
            in.next();  // to the right
            const int up = in.next();
            if (up < 0)
                return false;
            row += up;
            break;
        }
        default: {  // `code` pixels as they are, padded to a whole word
            const int bytes = fourBits ? (code + 1) / 2 : code;
            in.skip(bytes + (bytes & 1));
        }
        }
    }
}

}  // namespace

// The file header and the info header (of the Windows or the OS/2 kind):
// the size, the depth and the compression, and where the pixels begin. An
// uncompressed or bit-field picture must hold every row; a run-length one
// must reach the end of its stream; any other compression is refused.
bool bmpEndsWhole(ChunkReader& in, int fd, std::int64_t fileSize, PictureWalk& walk)
{
    std::array<int, 64> h{};
    for (int& b : h)
        b = in.next();
    if (h[33] < 0)  // shorter than the smallest headers
        return false;
    const std::int64_t offset = little(h, 10, 4);
    const std::uint32_t headerSize = little(h, 14, 4);
    std::int64_t bits = 0;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        walk.width = little(h, 18, 2);
        walk.height = little(h, 20, 2);
        bits = little(h, 24, 2);
    } else {
        walk.width = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(little(h, 18, 4))));
        walk.height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(little(h, 22, 4))));
        bits = little(h, 28, 2);
        compression = little(h, 30, 4);
    }
    if (walk.width == 0 || walk.height == 0 || walk.width > MaxWalkedSide || walk.height > MaxWalkedSide ||
        offset < 14 + headerSize || offset > fileSize)
        return false;
    if (compression == 0 || compression == 3) {
        const std::int64_t end = offset + (walk.width * bits + 31) / 32 * 4 * walk.height;
        walk.pieces = {{0, end}};
        return fileSize >= end;
    }
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) {
        walk.runLength = true;
        ChunkReader stream(fd, fileSize);
        stream.skip(offset);
        if (!runLengthEndsWhole(stream, walk.height, compression == 2))
            return false;
        walk.pieces = {{0, stream.position()}};
        return true;
    }
    return false;
}

}  // namespace fx
