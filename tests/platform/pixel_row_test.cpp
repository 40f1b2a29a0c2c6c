#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"

namespace fx {
namespace {

// Two rows of three pixels, one word of padding after each, covering
// columns 2..4 and rows 5..6 of the surface.
constexpr std::uint32_t Words[] = {0xff112233, 0xff000000, 0x00ffffff, 0xdead,
                                   0xff000001, 0xff010000, 0xff00ff00, 0xbeef};
const SourceRows Rows{Words, Rect{2, 5, 5, 7}, 4};

TEST(PixelRow, ReadsTheColourOfEachPixelInItsArea)
{
    struct Case {
        int x, y;
        COLORREF colour;
    } cases[] = {
        {2, 5, RGB(0x11, 0x22, 0x33)}, {3, 5, RGB(0, 0, 0)}, {4, 5, RGB(255, 255, 255)},
        {2, 6, RGB(0, 0, 1)},          {3, 6, RGB(1, 0, 0)}, {4, 6, RGB(0, 255, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(PixelRow(Rows, c.y)(c.x), c.colour);
    }
}

TEST(PixelRow, AnythingOutsideItsAreaIsUnreadable)
{
    // The padding words and the rows above and below are not pixels.
    for (int y : {4, 7})
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(PixelRow(Rows, y)(x), CLR_INVALID) << x << "," << y;
    for (int x : {-1, 0, 1, 5, 6})
        EXPECT_EQ(PixelRow(Rows, 5)(x), CLR_INVALID) << x;
    EXPECT_EQ(PixelRow(SourceRows{}, 0)(0), CLR_INVALID);
}

// Its searches find what reading pixel by pixel finds, whatever the bounds:
// black at both ends of a row, a black pixel with its alpha cleared, the
// columns and rows outside the area.
TEST(PixelRow, SearchesFindWhatReadingEachPixelFinds)
{
    constexpr std::uint32_t Edges[] = {0xff000000, 0x00000000, 0xff0000ff, 0xff000000, 0xffffffff, 0xff000000};
    const SourceRows rows[] = {Rows, SourceRows{Edges, Rect{1, 0, 7, 1}, 6}};
    for (const SourceRows& r : rows)
        for (int y = -1; y <= 7; ++y)
            for (int from = -1; from <= 9; ++from)
                for (int to = from; to <= 9; ++to) {
                    SCOPED_TRACE(testing::Message() << "row " << y << " [" << from << ", " << to << ")");
                    const PixelRow row(r, y);
                    int black = from, notBlack = from;
                    while (black < to && row(black) != 0)
                        ++black;
                    while (notBlack < to && row(notBlack) == 0)
                        ++notBlack;
                    EXPECT_EQ(row.firstBlack(from, to), black);
                    EXPECT_EQ(row.firstNotBlack(from, to), notBlack);
                }
}

}  // namespace
}  // namespace fx
