/*
 * Checks xorToBands, which turns a list of rectangles into disjoint bands covering the pixels that
 * lie in an odd number of them. Results are held against hand-written lists, against a
 * pixel-by-pixel count in pixelsOf, and against xorToBandsBySweep. For a window with holes there
 * is also cutInBands, which gives a result only when the holes come in scan order inside the
 * window. Its tests build such holes from text canvases and check both that it accepts them and
 * that it agrees with the sweep, then give it holes it must turn down.
 */
#include "platform/gdi/region_xor.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

namespace fx {
namespace {

// Counts how many rectangles cover each pixel, right and bottom edges excluded. With `odd` it
// returns the pixels an XOR keeps, otherwise those covered at all. An empty rectangle adds
// nothing.
std::set<std::pair<int, int>> pixelsOf(const std::vector<Rect>& rects, bool odd)
{
    std::map<std::pair<int, int>, int> count;
    for (const Rect& r : rects)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                ++count[{x, y}];
    std::set<std::pair<int, int>> out;
    for (auto [p, n] : count)
        if (!odd || n % 2 == 1)
            out.insert(p);
    return out;
}

// The holes split row 1 into the spans 0 to 2, 4 to 6 and 8 to 10, while the rows above and below
// stay whole.
TEST(XorToBands, HolesCutOutOfAWholeWindow)
{
    const std::vector<Rect> r = xorToBands({{0, 0, 10, 4}, {2, 1, 4, 2}, {6, 1, 8, 2}});
    EXPECT_EQ(r, (std::vector<Rect>{{0, 0, 10, 1}, {0, 1, 2, 2}, {4, 1, 6, 2}, {8, 1, 10, 2}, {0, 2, 10, 4}}));
}

// The spans 0 to 2 and 2 to 4 of row 0 become 0 to 4, which equals row 1, so one rectangle is
// left.
TEST(XorToBands, TouchingSpansMergeAndEqualBandsJoin)
{
    EXPECT_EQ(xorToBands({{0, 0, 2, 1}, {2, 0, 4, 1}, {0, 1, 4, 2}}), (std::vector<Rect>{{0, 0, 4, 2}}));
}

TEST(XorToBands, TheSameRectangleTwiceCancels)
{
    EXPECT_TRUE(xorToBands({{1, 1, 5, 5}, {1, 1, 5, 5}}).empty());
    EXPECT_TRUE(xorToBands({{3, 3, 3, 9}}).empty());
}

TEST(XorToBands, RandomOverlapsMatchPixelParityAndAreDisjointBands)
{
    // A fixed seed, so a failing round can be repeated.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, 12);
    for (int round = 0; round < 200; ++round) {
        std::vector<Rect> in;
        for (int i = 0; i < 6; ++i) {
            int a = d(rng), b = d(rng), c = d(rng), e = d(rng);
            // Sorting the corners keeps the rectangles from being inside out; equal values give
            // empty ones, which are wanted here too.
            in.push_back({std::min(a, b), std::min(c, e), std::max(a, b), std::max(c, e)});
        }
        const std::vector<Rect> out = xorToBands(in);
        ASSERT_EQ(pixelsOf(out, false), pixelsOf(in, true)) << "round " << round;
        std::size_t total = 0;
        for (const Rect& r : out)
            total += static_cast<std::size_t>(r.width()) * r.height();
        // The areas add up to the number of distinct pixels only if no two rectangles overlap.
        ASSERT_EQ(total, pixelsOf(out, false).size()) << "overlapping output in round " << round;
        for (std::size_t i = 1; i < out.size(); ++i) {
            const Rect &p = out[i - 1], &q = out[i];
            // Within a band the gap must be real: p.right equal to q.left would mean two touching
            // spans were not merged.
            ASSERT_TRUE(p.top < q.top || (p.top == q.top && p.bottom == q.bottom && p.right < q.left))
                << "not banded in round " << round;
        }
    }
}

// The holes a punch makes of a canvas whose '#' are black: per row, one
// rectangle per run, from the column left of it to its end, inside a window
// with a margin of `margin` around the canvas.
struct Fixture {
    Rect window;
    std::vector<Rect> holes;
};

Fixture punchedHoles(const std::vector<std::string>& rows, int margin = 3)
{
    const int width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    // A hole starts one column left of its run, so `margin` must be at least 1 to keep a run at
    // column 0 inside the window.
    Fixture f{{0, 0, width + 2 * margin, static_cast<int>(rows.size()) + 2 * margin}, {}};
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        const std::string& row = rows[static_cast<std::size_t>(y)];
        for (std::size_t x = 0; x < row.size();) {
            x = row.find('#', x);
            if (x == std::string::npos)
                break;
            // A run that reaches the end of the row has no character after it, and the search then
            // returns npos.
            const std::size_t e = std::min(row.find_first_not_of('#', x), row.size());
            // With margin 3, the row ".##.#..#" gives the columns 3 to 6, 6 to 8 and 9 to 11. Runs
            // one pixel apart make rectangles that touch but do not overlap.
            f.holes.push_back(
                {margin + static_cast<int>(x) - 1, margin + y, margin + static_cast<int>(e), margin + y + 1});
            x = e;
        }
    }
    return f;
}

// Seeded strokes of round pens on a canvas, as rows of text.
std::vector<std::string> strokes(int w, int h, int count, unsigned seed)
{
    std::vector<std::string> rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
    // The generator's raw numbers are fixed by the standard, unlike those of the distributions, so
    // a seed draws the same strokes everywhere.
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
        const int radius = 1 + static_cast<int>(rng() % 10);
        const double x0 = rng() % w, y0 = rng() % h, x1 = rng() % w, y1 = rng() % h;
        // Stamps 65 discs from one end to the other. On a large canvas they can lie almost 4
        // pixels apart, so a thin pen leaves separate dots and many short runs.
        for (int step = 0; step <= 64; ++step) {
            const double cx = x0 + (x1 - x0) * step / 64, cy = y0 + (y1 - y0) * step / 64;
            // The bounds are clamped to the canvas, which cuts off discs at its edges.
            for (int y = std::max(0, static_cast<int>(cy) - radius);
                 y <= std::min(h - 1, static_cast<int>(cy) + radius); ++y)
                for (int x = std::max(0, static_cast<int>(cx) - radius);
                     x <= std::min(w - 1, static_cast<int>(cx) + radius); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                        rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
        }
    }
    return rows;
}

// xorToBands and the sweep take the window as one more rectangle: XOR with holes inside it removes
// them.
std::vector<Rect> withWindowFirst(const Fixture& f)
{
    std::vector<Rect> all{f.window};
    all.insert(all.end(), f.holes.begin(), f.holes.end());
    return all;
}

// A punch's holes come in bands inside the window: they are cut out in one
// pass, and the result is the sweep's, rectangle for rectangle.
TEST(XorToBands, HolesInBandsAreCutInOnePassAsTheSweepCutsThem)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"no black pixel", {".....", "....."}},
        {"one pixel", {"..#.."}},
        {"the worked row", {"........", ".##.#..#"}},
        {"one pixel between runs: the rectangles touch", {"#.#.#", "#.#.#"}},
        {"rows alike become one band", {".##..", ".##..", ".##..", "....."}},
        {"runs at both edges", {"#...#", "#####", "#...#"}},
        {"a whole canvas", {"###", "###"}},
        {"a dotted worst case", {"#..#..#..#", ".#..#..#..", "#..#..#..#", ".#..#..#.."}},
        {"strokes of 40 pens on 120x90", strokes(120, 90, 40, 3)},
        {"strokes of 400 pens on 200x150", strokes(200, 150, 400, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture f = punchedHoles(c.rows);
        // Shows that the one-pass path accepts these holes, an empty list included. xorToBands
        // could not show it, since its result is the same on either path.
        ASSERT_TRUE(cutInBands(f.window, f.holes).has_value());
        const std::vector<Rect> swept = xorToBandsBySweep(withWindowFirst(f));
        EXPECT_EQ(*cutInBands(f.window, f.holes), swept);
        EXPECT_EQ(xorToBands(withWindowFirst(f)), swept);
    }
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        // The seeds vary the pens from 1 to 12 and the margin from 1 to 3; with margin 1 a hole
        // can start on the window's left edge.
        const Fixture f =
            punchedHoles(strokes(64, 48, 1 + static_cast<int>(seed % 12), seed), 1 + static_cast<int>(seed % 3));
        EXPECT_EQ(xorToBands(withWindowFirst(f)), xorToBandsBySweep(withWindowFirst(f)));
        ASSERT_TRUE(cutInBands(f.window, f.holes).has_value());
    }
}

// Rectangles that do not come as a scan finds them are left to the sweep,
// which gives the same area as before.
TEST(XorToBands, HolesOutOfBandsOrOutsideTakeTheSweep)
{
    const Rect window{0, 0, 10, 6};
    struct Case {
        const char* name;
        std::vector<Rect> holes;
    } cases[] = {
        {"rows bottom to top", {{1, 3, 4, 4}, {1, 1, 4, 2}}},
        {"right to left in a row", {{6, 1, 8, 2}, {1, 1, 4, 2}}},
        {"overlapping in a row", {{1, 1, 5, 2}, {4, 1, 8, 2}}},
        {"one band with two bottoms", {{1, 1, 3, 2}, {4, 1, 6, 3}}},
        {"a taller rectangle overlapping the next row", {{1, 1, 3, 3}, {2, 2, 5, 3}}},
        {"outside the window", {{8, 1, 12, 2}}},
        {"above the window", {{1, -1, 3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(cutInBands(window, c.holes).has_value());
        std::vector<Rect> all{window};
        all.insert(all.end(), c.holes.begin(), c.holes.end());
        const std::vector<Rect> out = xorToBands(all);
        EXPECT_EQ(out, xorToBandsBySweep(all));
        // Counts pixels independently, because the comparison above may only set the sweep against
        // itself.
        EXPECT_EQ(pixelsOf(out, false), pixelsOf(all, true));
    }
}

// Empty rectangles (a row that rounds to no height) count for nothing on
// either path.
TEST(XorToBands, EmptyHolesCountForNothing)
{
    const Rect window{0, 0, 10, 6};
    // The second hole has no height and the fourth no width. The fourth also starts at 7, right of
    // the next one's 6, so counting it would break the left-to-right order.
    const std::vector<Rect> holes{{1, 1, 3, 2}, {4, 2, 6, 2}, {2, 3, 5, 5}, {7, 3, 7, 5}, {6, 3, 8, 5}};
    std::vector<Rect> all{window};
    all.insert(all.end(), holes.begin(), holes.end());
    ASSERT_TRUE(cutInBands(window, holes).has_value());
    EXPECT_EQ(xorToBands(all), xorToBandsBySweep(all));
    EXPECT_EQ(pixelsOf(xorToBands(all), false), pixelsOf(all, true));
}

}  // namespace
}  // namespace fx
