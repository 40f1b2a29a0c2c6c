#include "platform/image/format_walks.h"

#include <array>
#include <cstdint>
#include <string>

namespace fx {

// The RIFF container must be in the file whole, its chunks must fill it,
// and one of them must hold the picture: a still one (VP8, VP8L) or the
// frames of an animated one. Chunks of metadata beyond MaxAncillaryBytes in
// all are refused, as the decoder takes the whole file into memory.
bool webpEndsWhole(ChunkReader& in, std::int64_t fileSize, PictureWalk& walk)
{
    std::array<int, 8> riff{};
    for (int& b : riff)
        b = in.next();
    in.skip(4);  // WEBP
    const std::int64_t end =
        8 + (riff[4] | (riff[5] << 8) | (riff[6] << 16) | (static_cast<std::int64_t>(riff[7]) << 24));
    if (riff[7] < 0 || end > fileSize)
        return false;
    walk.pieces = {{0, end}};
    std::int64_t budget = MaxAncillaryBytes;
    bool image = false;
    while (in.position() < end) {
        std::array<int, 8> chunk{};  // type and length
        for (int& b : chunk)
            b = in.next();
        if (chunk[7] < 0)
            return false;
        const std::int64_t length =
            chunk[4] | (chunk[5] << 8) | (chunk[6] << 16) | (static_cast<std::int64_t>(chunk[7]) << 24);
        const std::string type{static_cast<char>(chunk[0]), static_cast<char>(chunk[1]), static_cast<char>(chunk[2]),
                               static_cast<char>(chunk[3])};
        const bool pixels = type == "VP8 " || type == "VP8L" || type == "ANMF" || type == "ALPH";
        image = image || type == "VP8 " || type == "VP8L" || type == "ANMF";
        if (!pixels && type != "VP8X" && type != "ANIM" && (budget -= length) < 0)
            return false;
        in.skip(length + (length & 1));
    }
    return image && in.position() == end;
}

}  // namespace fx
