#pragma once
#include <cstddef>
#include <cstdint>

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

}  // namespace fx
