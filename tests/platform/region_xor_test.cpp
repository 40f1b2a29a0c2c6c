/*
 * Checks that xorToBands turns rectangles into disjoint bands covering exactly the pixels that an
 * odd number of them cover. Fixed cases show the expected bands, and random lists are compared
 * with a count made pixel by pixel.
 */
#include "platform/gdi/region_xor.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace fx {
namespace {

std::set<std::pair<int, int>> pixelsOf(const std::vector<Rect>& rects, bool odd)
{
    std::map<std::pair<int, int>, int> count;
    for (const Rect& r : rects)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                ++count[{x, y}];
    std::set<std::pair<int, int>> out;
    // With odd set a pixel needs an odd count; without it one cover is enough, which gives the
    // plain union.
    for (auto [p, n] : count)
        if (!odd || n % 2 == 1)
            out.insert(p);
    return out;
}

TEST(XorToBands, HolesCutOutOfAWholeWindow)
{
    const std::vector<Rect> r = xorToBands({{0, 0, 10, 4}, {2, 1, 4, 2}, {6, 1, 8, 2}});
    EXPECT_EQ(r, (std::vector<Rect>{{0, 0, 10, 1}, {0, 1, 2, 2}, {4, 1, 6, 2}, {8, 1, 10, 2}, {0, 2, 10, 4}}));
}

TEST(XorToBands, TouchingSpansMergeAndEqualBandsJoin)
{
    // Row 0 merges 0..2 and 2..4 into 0..4; row 1 has the same span, so both become one band.
    EXPECT_EQ(xorToBands({{0, 0, 2, 1}, {2, 0, 4, 1}, {0, 1, 4, 2}}), (std::vector<Rect>{{0, 0, 4, 2}}));
}

TEST(XorToBands, TheSameRectangleTwiceCancels)
{
    EXPECT_TRUE(xorToBands({{1, 1, 5, 5}, {1, 1, 5, 5}}).empty());
    EXPECT_TRUE(xorToBands({{3, 3, 3, 9}}).empty());
}

TEST(XorToBands, RandomOverlapsMatchPixelParityAndAreDisjointBands)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, 12);
    for (int round = 0; round < 200; ++round) {
        std::vector<Rect> in;
        for (int i = 0; i < 6; ++i) {
            int a = d(rng), b = d(rng), c = d(rng), e = d(rng);
            // Equal draws give empty rectangles, which must add nothing.
            in.push_back({std::min(a, b), std::min(c, e), std::max(a, b), std::max(c, e)});
        }
        const std::vector<Rect> out = xorToBands(in);
        ASSERT_EQ(pixelsOf(out, false), pixelsOf(in, true)) << "round " << round;
        std::size_t total = 0;
        for (const Rect& r : out)
            total += static_cast<std::size_t>(r.width()) * r.height();
        // An overlap would count twice in the area but once in the set.
        ASSERT_EQ(total, pixelsOf(out, false).size()) << "overlapping output in round " << round;
        for (std::size_t i = 1; i < out.size(); ++i) {
            const Rect &p = out[i - 1], &q = out[i];
            // Strictly less: touching spans in one band should have been merged.
            ASSERT_TRUE(p.top < q.top || (p.top == q.top && p.bottom == q.bottom && p.right < q.left))
                << "not banded in round " << round;
        }
    }
}

}  // namespace
}  // namespace fx
