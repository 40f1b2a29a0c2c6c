#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/display/screen_locate.h"

namespace fx {
namespace {

// Pixels from rows of text: each letter one colour, '.' see-through (a hole).
struct Picture {
    // Rows follow each other without padding: pixel (x, y) is words[y * width + x].
    std::vector<std::uint32_t> words;
    int width = 0;
    int height = 0;

    // The first row sets the width, so there must be one and the rest must be as long. 'K' is 0x4b
    // and becomes 0xff4be277.
    explicit Picture(const std::vector<std::string>& rows)
        : width(static_cast<int>(rows.front().size())), height(static_cast<int>(rows.size()))
    {
        for (const std::string& row : rows)
            for (const char c : row)
                words.push_back(c == '.' ? 0u : 0xff000000u | (static_cast<std::uint32_t>(c) * 0x010305u));
    }
    Picture(int w, int h, char fill) : Picture(std::vector<std::string>(h, std::string(w, fill))) {}
    // Holes in p keep what was there. Nothing is clipped, so p must fit at (x, y).
    void put(const Picture& p, int x, int y)
    {
        for (int r = 0; r < p.height; ++r)
            for (int c = 0; c < p.width; ++c)
                if (const std::uint32_t w = p.words[r * p.width + c]; w >= 0xff000000u)
                    words[(y + r) * width + x + c] = w;
    }
    [[nodiscard]] PixelView view() const { return {words.data(), width, height, width}; }
};

const Picture Window({
    "KKKKKKKKKKKK",
    "KwwwwwwwwwwK",
    "KwrrwwwwwwwK",
    "Kwrrwwwwww.K",
    "Kwwwwwwgg..K",
    "KwwwwwwggwwK",
    "KKKKKKKKKKKK",
});

TEST(LocateWindow, FindsTheWindowWhereItsOpaquePixelsShow)
{
    struct Case {
        const char* name;
        Point at;
        std::vector<std::pair<Point, Picture>> over;
    };
    // The screen is 40 by 20 and the window 12 by 7, so the far corner is (28, 13).
    const std::vector<Case> cases = {
        {"on a plain desktop", {9, 5}, {}},
        {"at the screen's corner", {0, 0}, {}},
        {"at the far corner", {28, 13}, {}},
        {"beside a white window that matches its inside", {15, 4}, {{{0, 0}, Picture(14, 20, 'w')}}},
        {"with a window of another colour seen through its holes", {9, 5}, {{{17, 8}, Picture(6, 4, 'b')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture screen(40, 20, 'd');
        for (const auto& [at, p] : c.over)
            screen.put(p, at.x, at.y);
        screen.put(Window, c.at.x, c.at.y);
        EXPECT_EQ(locateWindow(screen.view(), Window.view()), std::optional<Point>(c.at));
    }
}

TEST(LocateWindow, AFewPixelsCoveredStillFindIt)
{
    // A larger window, so that a cursor of a few pixels is a small part of it.
    Picture window(60, 40, 'w');
    window.put(Picture(60, 1, 'K'), 0, 0);
    window.put(Picture(8, 6, 'r'), 10, 10);
    window.put(Picture(5, 9, 'g'), 40, 25);
    Picture screen(200, 120, 'd');
    screen.put(window, 70, 33);
    // Hides 25 of the window's 2,400 pixels.
    screen.put(Picture(5, 5, 'c'), 80, 43);  // over the red patch
    EXPECT_EQ(locateWindow(screen.view(), window.view()), std::optional<Point>(Point{70, 33}));
}

TEST(LocateWindow, AWindowThatIsNotThereIsNotFound)
{
    Picture screen(40, 20, 'd');
    EXPECT_EQ(locateWindow(screen.view(), Window.view()), std::nullopt);
    // Half of it covered by another window.
    screen.put(Window, 9, 5);
    // Covers four of the window's seven rows.
    screen.put(Picture(12, 4, 'b'), 9, 5);
    EXPECT_EQ(locateWindow(screen.view(), Window.view()), std::nullopt);
    // Larger than the screen.
    EXPECT_EQ(locateWindow(Window.view(), screen.view()), std::nullopt);
}

// A window larger than its few pixels, so that its halves and quarters are
// found on their own.
Picture largeWindow()
{
    Picture window(48, 32, 'w');
    window.put(Picture(48, 2, 'K'), 0, 0);
    window.put(Picture(6, 5, 'r'), 5, 6);
    window.put(Picture(7, 4, 'g'), 33, 8);
    window.put(Picture(5, 6, 'b'), 8, 22);
    window.put(Picture(6, 6, 'y'), 36, 23);
    window.put(Picture(4, 3, 'm'), 22, 15);
    return window;
}

// The part of `window` that shows with its corner at (x, y), which may lie
// off the screen.
void putCut(Picture& screen, const Picture& window, int x, int y)
{
    for (int r = 0; r < window.height; ++r)
        for (int c = 0; c < window.width; ++c)
            if (x + c >= 0 && y + r >= 0 && x + c < screen.width && y + r < screen.height)
                screen.words[(y + r) * screen.width + x + c] = window.words[r * window.width + c];
}

TEST(LocateWindow, AWindowCutByTheScreensEdgeIsToldFromACoveredOne)
{
    const Picture window = largeWindow();
    struct Case {
        const char* name;
        Point at;
        bool offEdge;
    };
    const std::vector<Case> cases = {
        {"half off the right", {140, 30}, true},
        {"three quarters off the left", {-36, 40}, true},
        {"off the bottom", {60, 100}, true},
        {"off the top and the left, a corner showing", {-20, -14}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture screen(164, 120, 'd');
        putCut(screen, window, c.at.x, c.at.y);
        EXPECT_EQ(locateWindow(screen.view(), window.view()), std::nullopt) << "not found whole";
        EXPECT_EQ(cutByScreenEdge(screen.view(), window.view()), c.offEdge);
    }
    Picture covered(164, 120, 'd');
    covered.put(window, 50, 40);
    covered.put(Picture(30, 34, 'c'), 74, 38);  // another window over its right half
    EXPECT_EQ(locateWindow(covered.view(), window.view()), std::nullopt);
    EXPECT_FALSE(cutByScreenEdge(covered.view(), window.view())) << "a covered window is not off the screen";
    const Picture empty(164, 120, 'd');
    EXPECT_FALSE(cutByScreenEdge(empty.view(), window.view()));
}

// Only a pixel amid eight of its own opaque colour keeps it where a
// compositor resamples the window: edges, corners, the picture's border and
// the pixels around a hole are left out.
TEST(KeepSettledPixels, KeepsOnlyPixelsAmidTheirOwnColour)
{
    Picture own({
        "KKKKKKK",
        "KwwwwwK",
        "KwwwwwK",
        "Kwwww.K",
        "KwwwwwK",
        "KKKKKKK",
    });
    keepSettledPixels({own.words.data(), own.width, own.height, own.width});
    const Picture expected({
        ".......",
        ".......",
        "..ww...",
        "..ww...",
        ".......",
        ".......",
    });
    EXPECT_EQ(own.words, expected.words);
}

// `own` on a screen of `ground`, scaled up to two device pixels a side with
// its corner at `corner`, as a compositor's linear filter draws it: each
// device pixel blends the pixel under its middle with the neighbour it lies
// toward, three to one along each side. Its holes show the ground.
Picture scaledUpTwice(const Picture& own, Point corner, char ground)
{
    Picture screen(40, 30, ground);
    const std::uint32_t back = screen.words.front();
    auto at = [&](int x, int y) {
        const std::uint32_t w =
            own.words[std::clamp(y, 0, own.height - 1) * own.width + std::clamp(x, 0, own.width - 1)];
        return w >= 0xff000000u ? w : back;
    };
    for (int dy = 0; dy < 2 * own.height; ++dy)
        for (int dx = 0; dx < 2 * own.width; ++dx) {
            const int x = dx / 2, y = dy / 2;
            const int nx = dx % 2 ? x + 1 : x - 1, ny = dy % 2 ? y + 1 : y - 1;
            std::uint32_t pixel = 0xff000000u;
            for (const int shift : {0, 8, 16}) {
                auto c = [&](std::uint32_t w) { return static_cast<int>((w >> shift) & 0xffu); };
                const int v = (9 * c(at(x, y)) + 3 * c(at(nx, y)) + 3 * c(at(x, ny)) + c(at(nx, ny)) + 8) / 16;
                pixel |= static_cast<std::uint32_t>(v) << shift;
            }
            screen.words[(corner.y + dy) * screen.width + corner.x + dx] = pixel;
        }
    return screen;
}

// The settled pixels find a window scaled up twice over only within a pixel
// either side; from there the corner is where each pixel's middle lies in the
// pixel's own block of device pixels, at an even place and at an odd one.
TEST(ResampledCorner, EveryPixelIsReadInsideItsOwnBlock)
{
    for (const Point truth : {Point{6, 4}, Point{9, 7}}) {
        SCOPED_TRACE(std::to_string(truth.x) + ", " + std::to_string(truth.y));
        const Picture screen = scaledUpTwice(Window, truth, 'b');
        for (const Point off : {Point{-1, -1}, Point{0, 0}, Point{1, 1}, Point{-1, 1}}) {
            const Point near{2 * (truth.x / 2 + off.x), 2 * (truth.y / 2 + off.y)};
            const Point corner = resampledCorner(screen.view(), Window.view(), near, 2.0, 3);
            // Read at corner + 2x + 1: in the block from truth + 2x.
            EXPECT_TRUE(corner.x == truth.x || corner.x == truth.x - 1) << corner.x << " from " << near.x;
            EXPECT_TRUE(corner.y == truth.y || corner.y == truth.y - 1) << corner.y << " from " << near.y;
        }
    }
}

TEST(CentreSample, TheDevicePixelAtTheMiddleOfALogicalPixel)
{
    struct Case {
        double scale;
        std::vector<int> devices;
    };
    for (const Case& c :
         {Case{1.0, {0, 1, 2, 3}}, Case{2.0, {1, 3, 5, 7}}, Case{1.5, {0, 2, 3, 5}}, Case{1.25, {0, 1, 3, 4}}}) {
        SCOPED_TRACE(c.scale);
        for (int x = 0; x < 4; ++x) {
            const int device = centreSample(x, c.scale);
            EXPECT_EQ(device, c.devices[x]) << x;
            // The device pixel's own middle lies inside the logical pixel.
            EXPECT_EQ(static_cast<int>((device + 0.5) / c.scale), x) << x;
        }
    }
}

}  // namespace
}  // namespace fx
