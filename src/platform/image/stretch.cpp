/*
 * Works out which source column and row each destination pixel samples, then copies row by row
 * through those two tables. Both tables span the whole unclipped target, so clipping narrows the
 * loops without shifting a sample.
 */
#include "platform/image/stretch.h"

#include <algorithm>

namespace fx {

std::vector<int> nearestIndices(int dstLength, int srcStart, int srcLength)
{
    std::vector<int> map(dstLength > 0 ? dstLength : 0);
    // Doubling keeps the half-pixel centre in integers: 5 source pixels onto 2 give 5/4 = 1 and
    // 15/4 = 3.
    const std::int64_t twiceDst = 2 * static_cast<std::int64_t>(dstLength);
    for (int i = 0; i < dstLength; ++i)
        map[i] = srcStart + static_cast<int>(((2 * static_cast<std::int64_t>(i) + 1) * srcLength) / twiceDst);
    return map;
}

Rect stretchNearest(PixelRows dst, Rect to, SourceRows src, Rect from)
{
    if (to.isEmpty() || from.isEmpty())
        return {};
    const Rect clip = to.intersected({0, 0, dst.width, dst.height});
    if (clip.isEmpty())
        return {};
    const std::vector<int> xs = nearestIndices(to.width(), from.left, from.width());
    const std::vector<int> ys = nearestIndices(to.height(), from.top, from.height());
    // The sampled columns rise with the destination column, so the readable
    // ones form one run.
    int c0 = clip.left, c1 = clip.right;
    while (c0 < c1 && xs[c0 - to.left] < src.area.left)
        ++c0;
    while (c1 > c0 && xs[c1 - 1 - to.left] >= src.area.right)
        --c1;
    if (c0 == c1)
        return {};
    const int* map = xs.data() - to.left;
    // Columns copied one to one, as a capture copies: each row is one copy.
    const bool sameWidth = to.width() == from.width();
    int firstRow = -1, lastRow = -1;
    for (int y = clip.top; y < clip.bottom; ++y) {
        const int sy = ys[y - to.top];
        if (sy < src.area.top || sy >= src.area.bottom)
            continue;
        // Offset so that the map's absolute source columns index it directly.
        const std::uint32_t* srow = src.bits + (sy - src.area.top) * src.stride - src.area.left;
        std::uint32_t* drow = dst.row(y);
        // At equal widths column i samples from.left + i, so the run is contiguous in the source
        // too.
        if (sameWidth)
            std::copy_n(srow + map[c0], c1 - c0, drow + c0);
        else
            for (int x = c0; x < c1; ++x)
                drow[x] = srow[map[x]];
        if (firstRow < 0)
            firstRow = y;
        lastRow = y;
    }
    if (firstRow < 0)
        return {};
    // Sampled rows never fall as y rises, so no skipped row lies between the first and last
    // written.
    return {c0, firstRow, c1, lastRow + 1};
}

}  // namespace fx
