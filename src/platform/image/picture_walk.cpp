#include "platform/image/picture_walk.h"

#include "platform/image/format_walks.h"

namespace fx {

// Decoders fill a cut-off file with grey or black and report success. A whole
// JPEG or GIF reaches its end marker through its own structure, whatever
// follows, and so does a PNG, a run-length BMP and a WebP; a whole
// uncompressed BMP holds every row, a TIFF every strip.
PictureWalk walkPicture(int fd, std::int64_t size, PictureKind kind)
{
    PictureWalk walk;
    ChunkReader in(fd, size);
    switch (kind) {
    case PictureKind::Bmp: walk.whole = bmpEndsWhole(in, fd, size, walk); break;
    case PictureKind::Jpeg: walk.whole = jpegEndsWhole(in, walk); break;
    case PictureKind::Gif: walk.whole = gifEndsWhole(in, walk); break;
    case PictureKind::Png: walk.whole = pngEndsWhole(in, walk); break;
    case PictureKind::Webp: walk.whole = webpEndsWhole(in, size, walk); break;
    case PictureKind::Tiff: walk.whole = tiffEndsWhole(fd, size, walk); break;
    }
    return walk;
}

}  // namespace fx
