/*
 * Feeds hand-made server pixels through pixelLayoutOf and convertRows and compares the resulting
 * words with known colours. pixelLayoutOf either turns a description of byte order, pixel size and
 * colour masks into a layout or gives nothing, and convertRows needs that layout to read the
 * bytes. One table covers the descriptions that convert, with padding on both sides of the
 * conversion; the other covers those that must be refused.
 */
#include "platform/display/x11/pixel_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace fx {
namespace {

// Converted pixels have 0xff in their top byte and this value does not, so a pixel written where
// none belongs shows up.
constexpr std::uint32_t Untouched = 0x12345678;

// Two rows of two pixels as the server sends them (least significant byte
// first, rows `stride` bytes apart), and the pixels they are.
struct Row {
    const char* name;
    // In order: least significant byte first, bits a pixel, true colour, then the red, green and
    // blue masks.
    ServerPixels server;
    std::ptrdiff_t stride;
    std::vector<std::uint8_t> bytes;
    // The first row's two pixels, then the second row's, as 0xffRRGGBB.
    std::uint32_t expected[4];
};

// In the first entry, bytes 0x41 0xc5 make 0xc541: red 11000 repeats its top bits to 11000110
// (0xc6), green 101010 becomes 0xaa and blue 00001 becomes 0x08. At depth 30, 0x3ff80003 holds red
// 0x3ff, green 0x200 and blue 3, which shifted right by two give 0xff, 0x80 and 0.
const Row rows[] = {
    {"depth 16, red high: five bits repeat into eight, six likewise",
     {true, 16, true, 0xf800, 0x07e0, 0x001f},
     4,
     {0xff, 0xff, 0x41, 0xc5, 0x00, 0x00, 0x1f, 0x00},
     {0xffffffff, 0xffc6aa08, 0xff000000, 0xff0000ff}},
    {"depth 16, blue high",
     {true, 16, true, 0x001f, 0x07e0, 0xf800},
     4,
     {0xff, 0xff, 0x41, 0xc5, 0x00, 0x00, 0x1f, 0x00},
     {0xffffffff, 0xff08aac6, 0xff000000, 0xffff0000}},
    {"depth 15 in 16 bits, the top bit not a colour's",
     {true, 16, true, 0x7c00, 0x03e0, 0x001f},
     6,
     {0xff, 0xff, 0x3f, 0x40, 0xee, 0xee, 0x00, 0x80, 0x1f, 0x00, 0xee, 0xee},
     {0xffffffff, 0xff8408ff, 0xff000000, 0xff0000ff}},
    {"depth 24 packed in three bytes, red high, rows padded",
     {true, 24, true, 0xff0000, 0x00ff00, 0x0000ff},
     8,
     {0x56, 0x34, 0x12, 0xff, 0x00, 0x80, 0xee, 0xee, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0xee, 0xee},
     {0xff123456, 0xff8000ff, 0xff000000, 0xff030201}},
    {"depth 24 packed in three bytes, blue high",
     {true, 24, true, 0x0000ff, 0x00ff00, 0xff0000},
     8,
     {0x56, 0x34, 0x12, 0xff, 0x00, 0x80, 0xee, 0xee, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0xee, 0xee},
     {0xff563412, 0xffff0080, 0xff000000, 0xff010203}},
    {"depth 24 in 32 bits, red high: the usual screen, whatever its top byte holds",
     {true, 32, true, 0xff0000, 0x00ff00, 0x0000ff},
     8,
     {0x56, 0x34, 0x12, 0xab, 0x00, 0x80, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f},
     {0xff123456, 0xffff8000, 0xff000000, 0xffffffff}},
    {"depth 24 in 32 bits, blue high",
     {true, 32, true, 0x0000ff, 0x00ff00, 0xff0000},
     8,
     {0x56, 0x34, 0x12, 0xab, 0x00, 0x80, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f},
     {0xff563412, 0xff0080ff, 0xff000000, 0xffffffff}},
    {"depth 30, red high: ten bits lose their lowest two",
     {true, 32, true, 0x3ff00000, 0x000ffc00, 0x000003ff},
     8,
     {0x03, 0x00, 0xf8, 0x3f, 0xfc, 0xff, 0x53, 0xd5, 0x00, 0x00, 0x00, 0xc0, 0xff, 0xff, 0xff, 0x3f},
     {0xffff8000, 0xff553fff, 0xff000000, 0xffffffff}},
    {"depth 30, blue high",
     {true, 32, true, 0x000003ff, 0x000ffc00, 0x3ff00000},
     8,
     {0x03, 0x00, 0xf8, 0x3f, 0xfc, 0xff, 0x53, 0xd5, 0x00, 0x00, 0x00, 0xc0, 0xff, 0xff, 0xff, 0x3f},
     {0xff0080ff, 0xffff3f55, 0xff000000, 0xffffffff}},
};

TEST(PixelLayout, EveryChannelLayoutConvertsToExactTrueColours)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<PixelLayout> layout = pixelLayoutOf(row.server);
        ASSERT_TRUE(layout.has_value());
        // Three words a row: the third is past the converted pixels and stays as it was.
        std::vector<std::uint32_t> out(6, Untouched);
        // The source stride counts bytes, while the last number here counts words, so the second
        // row starts at out[3].
        convertRows(row.bytes.data(), row.stride, *layout, PixelRows{out.data(), 2, 2, 3});
        EXPECT_EQ(out[0], row.expected[0]);
        EXPECT_EQ(out[1], row.expected[1]);
        EXPECT_EQ(out[3], row.expected[2]);
        EXPECT_EQ(out[4], row.expected[3]);
        EXPECT_EQ(out[2], Untouched);
        EXPECT_EQ(out[5], Untouched);
    }
}

TEST(PixelLayout, PixelsThatAreNoTrueColoursOfAKnownSizeAreNotRead)
{
    struct Refused {
        const char* name;
        ServerPixels server;
    };
    // The entries for byte order, palette and missing mask each change one thing in the 32-bit
    // red-high layout that converts above, so the refusal can only come from that change.
    const Refused refused[] = {
        {"most significant byte first", {false, 32, true, 0xff0000, 0x00ff00, 0x0000ff}},
        {"a palette", {true, 32, false, 0xff0000, 0x00ff00, 0x0000ff}},
        {"eight bits a pixel", {true, 8, true, 0xe0, 0x1c, 0x03}},
        {"a channel without a mask", {true, 32, true, 0xff0000, 0, 0x0000ff}},
        {"no visual found", {true, 32, true, 0, 0, 0}},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(pixelLayoutOf(r.server).has_value());
    }
}

}  // namespace
}  // namespace fx
