#pragma once
#include <cstdint>
#include <vector>

namespace fx {

// Nearest-neighbour sampling for a stretch copy: the source index read for each
// of `dstLength` destination pixels, taking the source pixel under each
// destination pixel's centre. Needs no display.
inline std::vector<int> nearestIndices(int dstLength, int srcStart, int srcLength)
{
    std::vector<int> map(dstLength > 0 ? dstLength : 0);
    const std::int64_t twiceDst = 2 * static_cast<std::int64_t>(dstLength);
    for (int i = 0; i < dstLength; ++i)
        map[i] = srcStart + static_cast<int>(((2 * static_cast<std::int64_t>(i) + 1) * srcLength) / twiceDst);
    return map;
}

}  // namespace fx
