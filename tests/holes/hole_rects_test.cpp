/*
 * Checks how runs of black pixels in a row become rectangles in window coordinates, using small
 * canvases written as text. A canvas serves as the pixel source: called with a row number, it
 * returns a reader for that row's columns. The expected right and bottom edges are exclusive, and
 * a rectangle starts one pixel left of its run.
 */
#include "holes/hole_rects.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi.h"

namespace fx {
namespace {

// '#' pure black, '.' white, 'r' RGB(1, 0, 0), '?' a pixel that cannot be read.
struct Canvas {
    std::vector<std::string> rows;
    // Row y, as the punch reads it.
    auto operator()(int y) const
    {
        // The row is copied into the reader, which therefore outlives this call; at() throws on a
        // column outside the row instead of reading past it.
        return [row = rows.at(y)](int x) {
            switch (row.at(x)) {
            case '#': return RGB(0, 0, 0);
            case 'r': return RGB(1, 0, 0);
            case '?': return CLR_INVALID;
            default: return RGB(255, 255, 255);
            }
        };
    }
    // Only the first row is measured, so rows should have equal length.
    float width() const { return static_cast<float>(rows.empty() ? 0 : rows[0].size()); }
    std::int16_t height() const { return static_cast<std::int16_t>(rows.size()); }
};

// L = T = 8 (120 twips at 15) with frames of 4, edges of 2 and a caption of 18:
// columns map by adding 14, rows by adding 32.
constexpr HoleMetrics Example{4, 2, 18, 4, 2};

// Scans the full canvas; tests of other widths or heights call holeRectangles directly.
std::vector<Rect> holes(const Canvas& c, float L = 8, double T = 8, HoleMetrics m = Example)
{
    return holeRectangles(c, c.width(), c.height(), L, T, m);
}

TEST(HoleRectangles, WorkedExampleRowThree)
{
    const Canvas c{{"........", "........", "........", ".##.#..#"}};
    // With these metrics left is the first column + 12 and right the last + 14: columns 1 to 2
    // give 13 to 16.
    EXPECT_EQ(holes(c), (std::vector<Rect>{{13, 34, 16, 35}, {16, 34, 18, 35}, {19, 34, 21, 35}}));
}

TEST(HoleRectangles, RunShapes)
{
    // These canvases have a single row, so top and bottom stay 31 and 32 and only the columns
    // vary.
    struct Row {
        const char* name;
        std::string pixels;
        std::vector<Rect> rects;
    } rows[] = {
        {"a one-pixel run is two pixels wide", "..#..", {{14, 31, 16, 32}}},
        {"a run of n pixels is n + 1 wide", ".###.", {{13, 31, 17, 32}}},
        {"a run reaching the right edge ends at W", "...##", {{15, 31, 18, 32}}},
        {"one pixel between runs makes the rectangles touch", "#.#", {{12, 31, 14, 32}, {14, 31, 16, 32}}},
        {"two pixels between runs leave a gap of one", "#..#", {{12, 31, 14, 32}, {15, 31, 17, 32}}},
        {"RGB(1, 0, 0) is not black", "rrrr", {}},
        {"an unreadable pixel is not black", "#?#", {{12, 31, 14, 32}, {14, 31, 16, 32}}},
        {"no black pixel, no rectangle", ".....", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(holes(Canvas{{row.pixels}}), row.rects);
    }
}

TEST(HoleRectangles, HalfPixelTopAlternatesRowsByRoundingToEven)
{
    const Canvas c{{"#", "#", "#", "#"}};
    // Row y has its top at y + 30.5 and its bottom at y + 31.5, both rounded to even: row 0 spans
    // 30 to 32, row 1 collapses to 32 to 32.
    const std::vector<Rect> r = holes(c, 8, 7.5, {4, 2, 18, 4, 2});
    // Empty rectangles stay in the result, one per row here; a wrong count stops the test before
    // the indexing below.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].top, 30);
    EXPECT_EQ(r[0].bottom, 32);
    EXPECT_TRUE(r[1].isEmpty()) << r[1];
    EXPECT_EQ(r[2].top, 32);
    EXPECT_EQ(r[2].bottom, 34);
    EXPECT_TRUE(r[3].isEmpty()) << r[3];
}

TEST(HoleRectangles, FractionalWidthReadsUpToTheLastWholeColumnBelowIt)
{
    const Canvas c{{"########"}};
    // Width 5.5 reads columns 0 to 5, so right is 5 + 14 = 19 although columns 6 and 7 are black
    // too.
    const std::vector<Rect> r = holeRectangles(c, 5.5f, 1, 8, 8, Example);
    EXPECT_EQ(r, (std::vector<Rect>{{12, 31, 19, 32}}));
}

TEST(HoleRectangles, ZeroWidthOrHeightMakesNoRectangle)
{
    // Black throughout, so an empty result can only come from the zero dimension.
    const Canvas c{{"###", "###"}};
    EXPECT_TRUE(holeRectangles(c, 0.0f, 2, 8, 8, Example).empty());
    EXPECT_TRUE(holeRectangles(c, 3.0f, 0, 8, 8, Example).empty());
}

TEST(HoleRectangles, WithoutAWindowManagerTheRectangleCoversTheRunAndTheColumnLeftOfIt)
{
    // Canvas pixel (x, y) lies at window column x + L + 1, row y + T + 1.
    const Canvas c{{".....", "..##."}};
    // The run at columns 2 and 3 lies at window columns 11 and 12; the rectangle also takes column
    // 10.
    const std::vector<Rect> r = holes(c, 8, 8, {0, 2, 0, 0, 2});
    EXPECT_EQ(r, (std::vector<Rect>{{10, 10, 13, 11}}));
}

}  // namespace
}  // namespace fx
