/*
 * Moves a brush width to its neighbour in the sorted BrushSteps by binary search, keeping no
 * state.
 */
#include "painting/brush_sizes.h"

#include <algorithm>
#include <iterator>

namespace fx {

std::int32_t largerBrush(std::int32_t current)
{
    // 0 draws as wide as the smallest step.
    const std::int32_t drawn = std::max(current, std::int32_t{1});
    const auto* next = std::upper_bound(std::begin(BrushSteps), std::end(BrushSteps), drawn);
    // Above 64 the width stays as it is, so a larger brush is never made narrower.
    return next == std::end(BrushSteps) ? std::max(current, BrushSteps[std::size(BrushSteps) - 1]) : *next;
}

std::int32_t smallerBrush(std::int32_t current)
{
    const auto* below = std::lower_bound(std::begin(BrushSteps), std::end(BrushSteps), current);
    if (below == std::begin(BrushSteps))
        return current;  // the smallest already, or 0
    // 20 gives 12.
    return *std::prev(below);
}

}  // namespace fx
