/*
 * Checks nearest-pixel stretching on images small enough to write as rows of letters. The index
 * mapping is tested alone first, then whole stretches run from a table in which a source, two
 * rectangles and the expected picture make one case. The target starts as dots, so a pixel that
 * should have been left alone shows up in the comparison as surely as a wrong sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/image/stretch.h"

namespace fx {
namespace {

// Tiny images from rows of letters, one letter a pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    explicit Image(const std::vector<std::string>& rows)
    {
        for (const std::string& row : rows) {
            // The last row's length stays as the width, so all rows must be equally long.
            width = static_cast<int>(row.size());
            ++height;
            for (char c : row)
                pixels.push_back(static_cast<std::uint32_t>(c));
        }
    }
    // A pixel holds just a character code, so it narrows back to the letter it came from.
    [[nodiscard]] std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        out.reserve(static_cast<std::size_t>(height));
        for (std::ptrdiff_t y = 0; y < height; ++y)
            out.emplace_back(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
        return out;
    }
    PixelRows writable() { return {pixels.data(), width, height, width}; }
    // The origin moves the rectangle the pixels are said to cover, not the pixels: at {1, 0} a 2x2
    // image covers x from 1 up to, but not including, 3.
    [[nodiscard]] SourceRows readable(Point origin = {}) const
    {
        return {pixels.data(), Rect::fromSize(origin.x, origin.y, width, height), width};
    }
};

TEST(NearestIndices, EnlargingRepeatsAndShrinkingDrops)
{
    // The values fit sampling at destination centres: for 4 from 2 these lie at 0.25, 0.75, 1.25
    // and 1.75, which round down to 0, 0, 1, 1.
    EXPECT_EQ(nearestIndices(4, 0, 2), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(nearestIndices(2, 0, 4), (std::vector<int>{1, 3}));
    EXPECT_EQ(nearestIndices(3, 10, 3), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(nearestIndices(1, 0, 5), (std::vector<int>{2}));
    EXPECT_TRUE(nearestIndices(0, 0, 5).empty());
    // A strong reduction must still stay in range and in order; the last centre lies near 7990.5.
    const std::vector<int> m = nearestIndices(422, 0, 8000);
    EXPECT_GE(m.front(), 0);
    EXPECT_LT(m.back(), 8000);
    EXPECT_TRUE(std::is_sorted(m.begin(), m.end()));
}

struct StretchCase {
    const char* name;
    std::vector<std::string> source;
    Point sourceOrigin;  // where the source's first pixel lies in its coordinates
    Rect from;
    Rect to;
    std::vector<std::string> expected;  // on a destination of dots
    // What is left of `to` after clipping to the destination and to the readable source.
    Rect written;
};

const StretchCase stretchCases[] = {
    {"a 1x1 picture fills the whole destination rectangle and nothing around it",
     {"a"},
     {},
     {0, 0, 1, 1},
     {1, 1, 4, 3},
     {".....", ".aaa.", ".aaa.", "....."},
     {1, 1, 4, 3}},
    {"doubling repeats every pixel twice",
     {"ab", "cd"},
     {},
     {0, 0, 2, 2},
     {0, 0, 4, 4},
     {"aabb", "aabb", "ccdd", "ccdd"},
     {0, 0, 4, 4}},
    {"halving keeps the pixel under each destination centre",
     {"abcd", "efgh", "ijkl", "mnop"},
     {},
     {0, 0, 4, 4},
     {0, 0, 2, 2},
     {"fh..", "np..", "....", "...."},
     {0, 0, 2, 2}},
    {"a rectangle reaching past the destination is clipped to it",
     {"ab", "cd"},
     {},
     {0, 0, 2, 2},
     {2, -1, 6, 3},
     {"..aa", "..cc", "..cc", "...."},
     {2, 0, 4, 3}},
    {"samples outside the readable source leave the destination as it was",
     {"ab", "cd"},
     {1, 0},
     {0, 0, 3, 2},
     {0, 0, 3, 2},
     {".ab", ".cd", "..."},
     {1, 0, 3, 2}},
    {"a source rectangle off the source's origin copies that part pixel for pixel",
     {"abc", "def", "ghi"},
     {},
     {1, 1, 3, 3},
     {0, 0, 2, 2},
     {"ef.", "hi.", "..."},
     {0, 0, 2, 2}},
    {"a copy reaching past the left edge keeps the pixels right of it",
     {"abc", "def"},
     {},
     {0, 0, 3, 2},
     {-1, 0, 2, 2},
     {"bc.", "ef.", "..."},
     {0, 0, 2, 2}},
};

class Stretch : public testing::TestWithParam<StretchCase> {};

TEST_P(Stretch, WritesExactlyTheSampledPixels)
{
    const StretchCase& c = GetParam();
    const Image source(c.source);
    // As large as the expected picture, which therefore also sets where clipping happens.
    Image target(std::vector<std::string>(c.expected.size(), std::string(c.expected.front().size(), '.')));
    const Rect written = stretchNearest(target.writable(), c.to, source.readable(c.sourceOrigin), c.from);
    EXPECT_EQ(target.rows(), c.expected);
    EXPECT_EQ(written, c.written);
}

// GoogleTest takes only letters, digits and underscores in these names, so the spaces of the
// descriptions are replaced. Two descriptions must not become equal that way.
INSTANTIATE_TEST_SUITE_P(Cases, Stretch, testing::ValuesIn(stretchCases), [](const auto& info) {
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

TEST(Stretch, EmptyRectanglesWriteNothing)
{
    const Image source({"ab"});
    Image target({"..", ".."});
    // In turn: a destination without width, a source without height, and a destination wholly
    // beyond the 2x2 target.
    EXPECT_TRUE(stretchNearest(target.writable(), {0, 0, 0, 2}, source.readable(), {0, 0, 2, 1}).isEmpty());
    EXPECT_TRUE(stretchNearest(target.writable(), {0, 0, 2, 2}, source.readable(), {0, 0, 2, 0}).isEmpty());
    EXPECT_TRUE(stretchNearest(target.writable(), {5, 5, 7, 7}, source.readable(), {0, 0, 2, 1}).isEmpty());
    EXPECT_EQ(target.rows(), (std::vector<std::string>{"..", ".."}));
}

}  // namespace
}  // namespace fx
