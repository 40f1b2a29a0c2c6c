#pragma once
// The walk through a picture file's structure before it is decoded: whether
// its data holds every pixel it declares, how large it says it is, and which
// bytes the decoder is given. Plain reads at offsets, no Qt.
#include <cstdint>
#include <vector>

namespace fx {

enum class PictureKind { Bmp, Jpeg, Gif, Png, Webp, Tiff };

// A stretch of the file handed to the decoder.
struct FilePiece {
    std::int64_t offset;
    std::int64_t length;
};

struct PictureWalk {
    // Every pixel declared has its data, up to the picture's end.
    bool whole = false;
    // The size the decoder makes its pixels at, where the header says it
    // before the decoder is asked (0 where the decoder must tell).
    std::int64_t width = 0;
    std::int64_t height = 0;
    // A run-length BMP: pixels a run skips take the palette's first colour.
    bool runLength = false;
    // The decoder reads these pieces, in order: the picture without what
    // follows its end and without ancillary chunks larger than any picture
    // needs.
    std::vector<FilePiece> pieces;
};

// Ancillary data larger than this (a PNG chunk, a GIF extension, a WebP
// chunk) is no picture's: a PNG's is left out, a GIF's or WebP's refused.
constexpr std::int64_t MaxAncillaryBytes = std::int64_t{16} * 1024 * 1024;

// A side longer than this is refused as too large before its data matters;
// the walks call such a picture not whole rather than work out its bytes.
constexpr std::int64_t MaxWalkedSide = std::int64_t{1} << 24;

// Walks the file open at `fd`, `size` bytes long, as a picture of `kind`.
PictureWalk walkPicture(int fd, std::int64_t size, PictureKind kind);

}  // namespace fx
