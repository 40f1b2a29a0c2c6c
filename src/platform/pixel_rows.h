#pragma once
// The plain pixel types every part shares: rows of 32-bit pixels to write or read.
#include <cstddef>
#include <cstdint>

#include "platform/geometry.h"

namespace fx {

// 32-bit pixels 0xAARRGGBB in rows, `stride` words from one row to the next:
// `PixelRows` to write them, `PixelView` only to read them.
template <typename Word>
struct PixelGrid {
    Word* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    [[nodiscard]] Word* row(int y) const { return bits + y * stride; }
};

using PixelRows = PixelGrid<std::uint32_t>;
using PixelView = PixelGrid<const std::uint32_t>;

// Readable pixels covering `area` of the source's coordinates: the first word is
// the pixel at (area.left, area.top).
struct SourceRows {
    const std::uint32_t* bits = nullptr;
    Rect area;
    std::ptrdiff_t stride = 0;
};

}  // namespace fx
