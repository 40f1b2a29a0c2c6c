#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/pixel_rows.h"

// The nearest-pixel stretch copy over plain 32-bit pixel rows. Needs no display.
namespace fx {

// The source index read for each of `dstLength` destination pixels: the source
// pixel under each destination pixel's centre.
std::vector<int> nearestIndices(int dstLength, int srcStart, int srcLength);

// Stretches the source rectangle `from` onto the destination rectangle `to`,
// nearest pixel, clipped to the destination. A destination pixel whose sample
// falls outside `src.area` keeps what it held. Returns the destination
// rectangle written to (empty when nothing was).
Rect stretchNearest(PixelRows dst, Rect to, SourceRows src, Rect from);

}  // namespace fx
