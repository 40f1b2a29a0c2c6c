#pragma once
// The walk of each picture format, which walkPicture chooses from; only the
// image part's sources include this.
#include <cstdint>

#include "platform/image/chunk_reader.h"
#include "platform/image/picture_walk.h"

namespace fx {

// Each walk reads the file as a picture of its kind and fills `walk`; true where the file holds the whole picture.
// JPEG: from SOI to EOI, every scan.
bool jpegEndsWhole(ChunkReader& in, PictureWalk& walk);
// GIF: from the header to the trailer, every frame.
bool gifEndsWhole(ChunkReader& in, PictureWalk& walk);
// PNG: from the signature to the end chunk.
bool pngEndsWhole(ChunkReader& in, PictureWalk& walk);
// BMP: every row, or a run-length stream to its end.
bool bmpEndsWhole(ChunkReader& in, int fd, std::int64_t fileSize, PictureWalk& walk);
// WebP: the RIFF container and its chunks.
bool webpEndsWhole(ChunkReader& in, std::int64_t fileSize, PictureWalk& walk);
// TIFF: every strip or tile of the first directory.
bool tiffEndsWhole(int fd, std::int64_t fileSize, PictureWalk& walk);

}  // namespace fx
