#include "platform/image/format_walks.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace fx {

namespace {

// The code of the next JPEG marker. Like libjpeg, it passes over stray bytes,
// fill bytes and the stuffed zeros of entropy-coded data; -1 at the end.
int nextJpegMarker(ChunkReader& in)
{
    for (;;) {
        if (!in.findAfter(0xFF))
            return -1;
        int c = in.next();
        while (c == 0xFF)
            c = in.next();
        if (c != 0x00)
            return c;
    }
}

// The 8x8 blocks of all components that a JPEG frame header of `length`
// bytes declares; -1 for a broken header.
std::int64_t jpegBlocks(ChunkReader& in, int length, PictureWalk& walk)
{
    std::array<int, 6> header{};  // precision, height, width, component count
    for (int& b : header)
        b = in.next();
    const int components = header[5];
    if (header[4] < 0 || components < 1 || components > 4 || length < 6 + 3 * components)
        return -1;
    const std::int64_t height = (header[1] << 8) | header[2];
    const std::int64_t width = (header[3] << 8) | header[4];
    walk.width = width;
    walk.height = height;
    std::array<std::pair<int, int>, 4> sampling{};
    int maxH = 1, maxV = 1;
    for (int i = 0; i < components; ++i) {
        in.next();  // the component's identifier
        const int factors = in.next();
        in.next();  // its quantisation table
        sampling[i] = {std::max(factors >> 4, 1), std::max(factors & 15, 1)};
        maxH = std::max(maxH, sampling[i].first);
        maxV = std::max(maxV, sampling[i].second);
    }
    in.skip(length - 6 - 3 * components);
    auto blocksOf = [](std::int64_t extent, int factor, int max) {
        return ((extent * factor + max - 1) / max + 7) / 8;
    };
    std::int64_t blocks = 0;
    for (int i = 0; i < components; ++i)
        blocks += blocksOf(width, sampling[i].first, maxH) * blocksOf(height, sampling[i].second, maxV);
    return blocks;
}

bool isHuffmanFrame(int marker) { return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7); }

}  // namespace

// Walks the segments from SOI to EOI, every scan of a progressive file
// included. Segment lengths are skipped, so an EOI inside a thumbnail or in
// what follows the picture (a motion photo's video) does not count. The
// scans must hold at least one bit for every block of the frame, the least
// a Huffman code gives: a file with no scan, or one far too short, would be
// shown as grey. A scan may run on through gigabytes of zeros, a hole in
// a sparse file, which the decoder would read too; no real picture needs
// more than 64 bytes a pixel and 64 MB besides.
bool jpegEndsWhole(ChunkReader& in, PictureWalk& walk)
{
    constexpr std::int64_t besides = std::int64_t{64} * 1024 * 1024;
    in.setLimit(besides);
    if (in.next() != 0xFF || in.next() != 0xD8)
        return false;
    std::int64_t blocks = -1;
    std::int64_t scanBits = 0;
    std::int64_t scanStart = -1;
    for (;;) {
        const int marker = nextJpegMarker(in);
        // Restart markers and TEM stand alone; every other marker opens a segment.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (scanStart >= 0) {
            scanBits += 8 * (in.position() - 2 - scanStart);
            scanStart = -1;
        }
        if (marker == 0xD9) {
            walk.pieces = {{0, in.position()}};
            return blocks >= 0 && scanBits > 0 && scanBits >= blocks;
        }
        if (marker < 0)
            return false;
        const int high = in.next();
        const int low = in.next();
        const int length = high < 0 || low < 0 ? -1 : (high << 8) | low;
        if (length < 2)
            return false;
        if (blocks < 0 && isHuffmanFrame(marker)) {
            blocks = jpegBlocks(in, length - 2, walk);
            if (blocks < 0)
                return false;
            in.setLimit(besides + 64 * walk.width * walk.height);
            continue;
        }
        if (blocks < 0 && marker >= 0xC9 && marker <= 0xCF && marker != 0xCC)
            blocks = 0;  // arithmetic coding: no such least size
        in.skip(length - 2);
        if (marker == 0xDA)
            scanStart = in.position();
    }
}

}  // namespace fx
