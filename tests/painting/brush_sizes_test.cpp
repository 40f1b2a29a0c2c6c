/*
 * Pins the neighbours of chosen widths in a table, then walks the steps by feeding each result
 * back in, to check how far and how evenly they climb.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "painting/brush_sizes.h"

namespace fx {
namespace {

TEST(BrushSizes, StepUpAndDownFromAnyWidth)
{
    struct Case {
        std::string name;
        int from, larger, smaller;
    };
    const std::vector<Case> cases = {
        {"no brush yet goes up to the second step and stays down", 0, 3, 0},
        {"the smallest step", 1, 3, 1},
        {"the small brush lies between steps", 5, 6, 3},
        {"the large brush lies between steps", 20, 24, 12},
        {"a step", 12, 24, 6},
        {"the largest stays", 64, 64, 48},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(largerBrush(c.from), c.larger) << c.name;
        EXPECT_EQ(smallerBrush(c.from), c.smaller) << c.name;
    }
}

TEST(BrushSizes, FourStepsUpFromEveryStartPassTwentyAndEveryStepIsFelt)
{
    // From 0 the widths run 3, 6, 12, 24, so only the fourth step passes 20.
    for (const int start : {0, 1, 5, 20}) {
        int w = start;
        for (int i = 0; i < 4; ++i)
            w = largerBrush(w);
        EXPECT_GT(w, 20) << "from " << start;
    }
    // Starts at 1 because 0 would fail the way back: it goes up to 3, but 3 goes down to 1.
    for (int w = 1; w < 64; w = largerBrush(w)) {
        const int next = largerBrush(w);
        // Multiplied out so integer division cannot round; 48 to 64 just passes, 192 against 192.
        EXPECT_GE(next * 3, w * 4) << "a step of at least a third, from " << w;
        EXPECT_EQ(smallerBrush(next), w) << "down comes back, from " << next;
    }
}

}  // namespace
}  // namespace fx
