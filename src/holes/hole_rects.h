#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "frame/units.h"
#include "platform/geometry.h"

// The hole rectangles for the runs of pure black canvas pixels, in window
// coordinates (from the window's outer top-left corner). Needs no display.
namespace fx {

struct HoleMetrics {
    int cxFrame = 0;
    int cxEdge = 0;
    int cyCaption = 0;
    int cyFrame = 0;
    int cyEdge = 0;
};

// The first column in [from, to) whose colour is black (0), or is not; a row
// that can search its memory itself does.
template <typename Row>
std::int32_t firstBlack(const Row& row, std::int32_t from, std::int32_t to)
{
    if constexpr (requires { row.firstBlack(from, to); })
        return row.firstBlack(from, to);
    while (from < to && row(from) != 0)
        ++from;
    return from;
}

template <typename Row>
std::int32_t firstNotBlack(const Row& row, std::int32_t from, std::int32_t to)
{
    if constexpr (requires { row.firstNotBlack(from, to); })
        return row.firstNotBlack(from, to);
    while (from < to && row(from) == 0)
        ++from;
    return from;
}

// `rowAt(y)` gives the colour of pixel x of row y as `rowAt(y)(x)`.
// `W` is the canvas's inner width in pixels, unrounded; `H` its rows; `L`, `T`
// its offset in the client area in pixels. The rectangle of a run (s, e) on
// row i starts two columns left of s and ends one column left of e, one row
// above i: with the canvas's one-pixel border and two-pixel edges this covers
// the run's own row and columns and the column left of it. Each edge is one
// floating-point sum in the order written, rounded once.
template <typename RowAt>
std::vector<Rect> holeRectangles(RowAt rowAt, float W, std::int16_t H, float L, double T, const HoleMetrics& m)
{
    std::vector<Rect> rects;
    // A whole column x lies inside the width exactly when x < ceil(W).
    const std::int32_t columns =
        W > 0 ? static_cast<std::int32_t>(std::min(std::ceil(static_cast<double>(W)), 2147483647.0)) : 0;
    for (std::int16_t i = 0; i < H; ++i) {
        const auto pixelAt = rowAt(i);
        // Every run of a row has the same top and bottom, worked out at its
        // first run: a row without one rounds nothing, as each run would.
        std::optional<std::pair<std::int32_t, std::int32_t>> rowEdges;
        std::int32_t x = 0;
        while (x < columns) {
            x = firstBlack(pixelAt, x, columns);
            const std::int32_t s = x;
            x = firstNotBlack(pixelAt, x, columns);
            const std::int32_t e = x;
            if (e <= s)
                continue;
            if (!rowEdges)
                rowEdges.emplace(RoundToInt32(T + (i - 1) + m.cyCaption + m.cyFrame + m.cyEdge),
                                 RoundToInt32(T + i + m.cyCaption + m.cyFrame + m.cyEdge));
            rects.push_back({RoundToInt32(static_cast<double>(s - 2) + L + m.cxFrame + m.cxEdge), rowEdges->first,
                             RoundToInt32(static_cast<double>(e - 1) + L + m.cxFrame + m.cxEdge), rowEdges->second});
        }
    }
    return rects;
}

}  // namespace fx
