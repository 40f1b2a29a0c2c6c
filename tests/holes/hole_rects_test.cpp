/*
 * Checks holeRectangles, which turns each run of black pixels in a canvas row into a rectangle in
 * window coordinates. Canvas draws the pixels as text and hands them out row by row through nested
 * callables, and `holes` passes it on with default offsets and metrics. The tests work from exact
 * mappings to fractional offsets, where rounding to even shapes the result, and end with edges
 * that leave the integer range.
 */
#include "holes/hole_rects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "platform/errors.h"
#include "platform/gdi/gdi.h"

namespace fx {
namespace {

// '#' pure black, '.' white, 'r' RGB(1, 0, 0), '?' a pixel that cannot be read.
struct Canvas {
    std::vector<std::string> rows;
    // Row y, as the punch reads it.
    auto operator()(int y) const
    {
        // The row is copied into the reader, which therefore does not depend on the canvas
        // afterwards. at() throws on a column outside the row, so reading past the canvas fails
        // the test.
        return [row = rows.at(y)](int x) {
            switch (row.at(x)) {
            case '#': return RGB(0, 0, 0);
            case 'r': return RGB(1, 0, 0);
            case '?': return CLR_INVALID;
            default: return RGB(255, 255, 255);
            }
        };
    }
    float width() const { return static_cast<float>(rows.empty() ? 0 : rows[0].size()); }
    std::int16_t height() const { return static_cast<std::int16_t>(rows.size()); }
};

// L = T = 8 (120 twips at 15) with frames of 4, edges of 2 and a caption of 18:
// columns map by adding 14, rows by adding 32.
constexpr HoleMetrics Example{4, 2, 18, 4, 2};

std::vector<Rect> holes(const Canvas& c, float L = 8, double T = 8, HoleMetrics m = Example)
{
    return holeRectangles(c, c.width(), c.height(), L, T, m);
}

TEST(HoleRectangles, WorkedExampleRowThree)
{
    const Canvas c{{"........", "........", "........", ".##.#..#"}};
    // A run from column s to e spans s - 2 + 14 to e + 14: columns 1 to 2 give 13 to 16. Row 3
    // spans 3 - 1 + 32 = 34 to 35.
    EXPECT_EQ(holes(c), (std::vector<Rect>{{13, 34, 16, 35}, {16, 34, 18, 35}, {19, 34, 21, 35}}));
}

TEST(HoleRectangles, RunShapes)
{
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
    // Row 0 spans 30.5 to 31.5, which rounds to 30 and 32; row 1 spans 31.5 to 32.5, and both
    // edges round to 32. The empty rectangle is still returned, so there are four results for four
    // rows.
    const std::vector<Rect> r = holes(c, 8, 7.5, {4, 2, 18, 4, 2});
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
    // Columns 0 to 5 lie below 5.5, so the right edge is 5 + 14 = 19.
    const std::vector<Rect> r = holeRectangles(c, 5.5f, 1, 8, 8, Example);
    EXPECT_EQ(r, (std::vector<Rect>{{12, 31, 19, 32}}));
}

TEST(HoleRectangles, ZeroWidthOrHeightMakesNoRectangle)
{
    const Canvas c{{"###", "###"}};
    EXPECT_TRUE(holeRectangles(c, 0.0f, 2, 8, 8, Example).empty());
    EXPECT_TRUE(holeRectangles(c, 3.0f, 0, 8, 8, Example).empty());
}

TEST(HoleRectangles, WithoutAWindowManagerTheRectangleCoversTheRunAndTheColumnLeftOfIt)
{
    // Canvas pixel (x, y) lies at window column x + L + 1, row y + T + 1.
    const Canvas c{{".....", "..##."}};
    // With no frame or caption, pixels 2 and 3 lie at window columns 11 and 12, and the rectangle
    // starts at 10.
    const std::vector<Rect> r = holes(c, 8, 8, {0, 2, 0, 0, 2});
    EXPECT_EQ(r, (std::vector<Rect>{{10, 10, 13, 11}}));
}

// Each row's top and bottom are rounded once, at its first run, and the
// columns inline: the rectangles are those of rounding every edge of every run
// on its own, at offsets with any fraction, halves included.
TEST(HoleRectangles, EdgesRoundAsEachRunOnItsOwnAtAnyFraction)
{
    // The engine's raw output is used without a distribution, so the seed gives the same canvas
    // with every standard library.
    std::mt19937 rng(17);
    Canvas c;
    for (int y = 0; y < 24; ++y) {
        std::string row;
        for (int x = 0; x < 40; ++x)
            row += rng() % 3 == 0 ? '#' : '.';
        c.rows.push_back(row);
    }
    for (const float L : {8.0f, 7.5f, 8.5f, 7.25f, 0.75f, 1000.5f}) {
        for (const double T : {8.0, 7.5, 8.5, 6.125, 0.9999}) {
            SCOPED_TRACE(testing::Message() << "L " << L << ", T " << T);
            std::vector<Rect> expected;
            const auto round = [](double v) { return static_cast<int>(std::nearbyint(v)); };
            for (int i = 0; i < c.height(); ++i)
                for (int x = 0; x < 40;) {
                    while (x < 40 && c.rows[i][x] != '#')
                        ++x;
                    const int s = x;
                    while (x < 40 && c.rows[i][x] == '#')
                        ++x;
                    // When white pixels end the row, both loops stop at 40 and there is no run to
                    // add. Otherwise x is one past the run, hence x - 1 for its last column.
                    if (x > s)
                        expected.push_back({round(static_cast<double>(s - 2) + L + 4 + 2),
                                            round(T + (i - 1) + 18 + 4 + 2),
                                            round(static_cast<double>(x - 1) + L + 4 + 2), round(T + i + 18 + 4 + 2)});
                }
            // Order counts too: rows from the top, runs from the left.
            EXPECT_EQ(holes(c, L, T), expected);
        }
    }
}

TEST(HoleRectangles, AnEdgeOutOfRangeIsTheOverflowError)
{
    const Canvas blank{{"....", "...."}}, black{{"....", ".#.."}};
    // A row without a run rounds nothing.
    EXPECT_TRUE(holes(blank, 3e9f, 8).empty());
    EXPECT_TRUE(holes(blank, 8, 3e9).empty());
    // Each case pushes one offset past the 32-bit range, about 2.147e9 either way, with a black
    // pixel present so that the edges do get rounded.
    for (const auto& [L, T] : {std::pair<float, double>{3e9f, 8}, {8, 3e9}, {-3e9f, 8}}) {
        SCOPED_TRACE(testing::Message() << "L " << L << ", T " << T);
        try {
            holes(black, L, T);
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ErrorNumber::Overflow);
        }
    }
}

}  // namespace
}  // namespace fx
