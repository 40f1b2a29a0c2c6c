#include <gtest/gtest.h>

#include "platform/bmp_encode.h"

namespace fx {
namespace {

std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(EncodeBmp24, HeaderAndBottomUpPaddedRows)
{
    // Three by two: the rows of 9 bytes are padded to 12.
    const std::uint32_t pixels[] = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x000001};
    const std::vector<std::uint8_t> b = encodeBmp24(pixels, 3, 2, 3);
    ASSERT_EQ(b.size(), 54u + 24u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(word(b, 2), 78u);
    EXPECT_EQ(word(b, 10), 54u);
    EXPECT_EQ(word(b, 18), 3u);
    EXPECT_EQ(word(b, 22), 2u);
    EXPECT_EQ(b[28], 24);
    // The first stored row is the bottom one, blue, green, red.
    EXPECT_EQ(b[54], 0xCC);
    EXPECT_EQ(b[55], 0xBB);
    EXPECT_EQ(b[56], 0xAA);
    EXPECT_EQ(b[54 + 6], 0x01);
    EXPECT_EQ(b[54 + 9], 0);  // padding
    EXPECT_EQ(b[54 + 12], 0x33);
    EXPECT_EQ(b[54 + 14], 0x11);
}

}  // namespace
}  // namespace fx
