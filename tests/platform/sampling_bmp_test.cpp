/*
 * Checks which source index nearestIndices picks for each target position, given the target count,
 * source start and source count.
 */
#include <gtest/gtest.h>

#include "platform/sampling.h"

namespace fx {
namespace {

TEST(NearestIndices, EnlargingRepeatsAndShrinkingDrops)
{
    EXPECT_EQ(nearestIndices(4, 0, 2), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(nearestIndices(2, 0, 4), (std::vector<int>{1, 3}));
    EXPECT_EQ(nearestIndices(3, 10, 3), (std::vector<int>{10, 11, 12}));
    // The expected index is the middle of the source: 5 / 2 = 2.5, cut to 2.
    EXPECT_EQ(nearestIndices(1, 0, 5), (std::vector<int>{2}));
    EXPECT_TRUE(nearestIndices(0, 0, 5).empty());
}

TEST(NearestIndices, StaysInsideTheSourceForLargeSizes)
{
    const std::vector<int> m = nearestIndices(422, 0, 8000);
    EXPECT_GE(m.front(), 0);
    EXPECT_LT(m.back(), 8000);
    EXPECT_TRUE(std::is_sorted(m.begin(), m.end()));
}

}  // namespace
}  // namespace fx
