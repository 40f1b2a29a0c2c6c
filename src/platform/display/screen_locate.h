#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/geometry.h"

// Finding a window's picture in a screenshot of the whole screen, by the
// window's own pixels. Needs no display.
namespace fx {

// 32-bit pixels 0xAARRGGBB, `stride` words from one row to the next.
struct PixelView {
    const std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    [[nodiscard]] const std::uint32_t* row(int y) const { return bits + y * stride; }
};

// Where `own` (the window as it paints itself; alpha below 255 where it shows
// what lies behind, its holes) lies in `screen`: the place where its opaque
// pixels show, allowing for a few that differ (a small window or a cursor
// over it). None when it is not on the screen.
std::optional<Point> locateWindow(PixelView screen, PixelView own);

}  // namespace fx
