#include "platform/image/format_walks.h"

#include <array>
#include <cstdint>

namespace fx {

namespace {

std::int64_t big32(const std::array<int, 8>& b, int at)
{
    return (static_cast<std::int64_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

}  // namespace

// Walks the chunks from the signature to the end chunk, whose checksum the
// decoder does not read. Deflate makes at most 1032 bytes of one, so image
// data too short for the declared rows is refused before the decoder takes
// memory for them; data far longer than the rows could take is no picture's
// either. Ancillary chunks beyond MaxAncillaryBytes in all are left out of
// what the decoder reads, which would otherwise read them to their end.
bool pngEndsWhole(ChunkReader& in, PictureWalk& walk)
{
    in.skip(8);
    walk.pieces = {{0, 8}};
    auto keep = [&](std::int64_t offset, std::int64_t length) {
        FilePiece& last = walk.pieces.back();
        if (last.offset + last.length == offset)
            last.length += length;
        else
            walk.pieces.push_back({offset, length});
    };
    // The bytes of the pixels alone: an interlaced picture has more, and both
    // a filter byte for each row.
    std::int64_t rowBytes = 0;
    std::int64_t data = 0;
    std::int64_t budget = MaxAncillaryBytes;
    for (;;) {
        const std::int64_t start = in.position();
        std::array<int, 8> header{};  // length and type
        for (int& b : header)
            b = in.next();
        if (header[7] < 0)
            return false;
        const std::int64_t length = big32(header, 0);
        auto is = [&](const char* type) {
            return header[4] == type[0] && header[5] == type[1] && header[6] == type[2] && header[7] == type[3];
        };
        if (is("IEND")) {
            in.skip(length + 3);
            if (in.next() < 0)
                return false;
            keep(start, in.position() - start);
            if (walk.width > MaxWalkedSide || walk.height > MaxWalkedSide)
                return false;
            const std::int64_t raw = walk.height * rowBytes;
            return data * 1032 >= raw && data <= 2 * (raw + walk.height) + std::int64_t{1024} * 1024;
        }
        if (is("IHDR") && length >= 13) {
            std::array<int, 8> size{};
            for (int& b : size)
                b = in.next();
            const int depth = in.next();
            const int colour = in.next();
            walk.width = big32(size, 0);
            walk.height = big32(size, 4);
            const int channels = std::array{1, 0, 3, 1, 2, 0, 4, 0}[colour & 7];
            rowBytes = (walk.width * channels * depth + 7) / 8;
            in.skip(length - 10 + 4);
            keep(start, in.position() - start);
            continue;
        }
        if (is("IDAT"))
            data += length;
        in.skip(length + 4);
        // An ancillary chunk's type begins with a small letter.
        const bool ancillary = (header[4] & 0x20) != 0;
        if (ancillary && length > budget)
            continue;
        if (ancillary)
            budget -= length;
        keep(start, in.position() - start);
    }
}

}  // namespace fx
