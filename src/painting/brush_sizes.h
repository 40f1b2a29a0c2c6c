#pragma once
#include <cstdint>

// The brush widths `]` and `[` step through. Needs no display.
namespace fx {

// Each about twice the one before at the small end, where a pixel counts,
// and closer at the large end: four steps up from the smallest, from the
// small brush or from the large one always pass 20 pixels.
inline constexpr std::int32_t BrushSteps[] = {1, 3, 6, 12, 24, 32, 48, 64};

// The next width up or down from `current` (which need not be a step, such
// as the buttons' 20 and 5, or 0 before any brush, which draws one pixel):
// the nearest step beyond it, or the end it has reached.
std::int32_t largerBrush(std::int32_t current);
std::int32_t smallerBrush(std::int32_t current);

}  // namespace fx
