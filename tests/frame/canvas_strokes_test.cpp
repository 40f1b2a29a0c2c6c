/*
 * Checks the arithmetic that carries brush strokes from one fit to another: toPicture and
 * widthOnPicture take canvas values to the picture's own scale, and toCanvas and widthOnCanvas
 * bring them back, on the same fit or a new one. It needs no window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/canvas_strokes.h"

namespace fx {
namespace {

// A 300 x 200 picture fitted 450 x 300 and centred on a 500 x 320 canvas,
// and the same picture after a resize, fitted 600 x 400 on 640 x 400.
constexpr CanvasFit Before{25, 10, 450, 300, 300, 200};
constexpr CanvasFit After{20, 0, 600, 400, 300, 200};

TEST(CanvasStrokes, APointComesBackToItsPixelOnTheFitItWasTakenOn)
{
    // Uneven scales too, where the fit rounds (437 x 291 for 300 x 200).
    const std::vector<CanvasFit> fits = {Before, After, {3, 14, 437, 291, 300, 200}, {0, 0, 7, 5, 3000, 2000}};
    for (const CanvasFit& fit : fits)
        for (int y = -3; y < fit.height + 3; y += 1)
            for (int x = -3; x < fit.width + 3; x += 7) {
                // Starts three pixels outside the fit, as strokes may run into the margin. Picture
                // points need fractions for this: on the 7 x 5 fit one canvas pixel spans about
                // 429 picture pixels, while on an enlarged one several share a single picture
                // pixel.
                const CanvasPoint p{fit.left + x, fit.top + y};
                ASSERT_EQ(toCanvas(fit, toPicture(fit, p)), p) << fit.width << " x " << fit.height << " at " << x;
            }
}

TEST(CanvasStrokes, OnANewFitAPointLandsOverTheSamePartOfThePicture)
{
    struct Case {
        std::string name;
        CanvasPoint before, after;
    };
    // 1.5 canvas pixels a picture pixel before, 2 after.
    const std::vector<Case> cases = {
        {"the fit's corner", {25, 10}, {20, 0}},
        {"the picture's middle", {250, 160}, {320, 200}},
        {"the last pixel", {474, 309}, {619, 399}},
        {"outside the fit, in the margin", {5, 5}, {-7, -7}},
    };
    for (const Case& c : cases) {
        // The middle goes (250 - 25) / 1.5 = 150 on the picture, then 150 * 2 + 20 = 320. The
        // tolerance of one leaves room for rounding.
        const CanvasPoint moved = toCanvas(After, toPicture(Before, c.before));
        EXPECT_NEAR(moved.x, c.after.x, 1) << c.name;
        EXPECT_NEAR(moved.y, c.after.y, 1) << c.name;
    }
}

TEST(CanvasStrokes, APensWidthFollowsTheFit)
{
    struct Case {
        std::string name;
        int before, after;
    };
    const std::vector<Case> cases = {
        {"no width stays none", 0, 0},
        {"one pixel grows", 1, 1},
        {"the small brush", 5, 7},
        {"the large brush", 20, 27},
    };
    for (const Case& c : cases) {
        const double onPicture = widthOnPicture(Before, c.before);
        EXPECT_EQ(widthOnCanvas(Before, onPicture), c.before) << c.name << ": the same fit gives the same width";
        // The small brush: 5 / 1.5 = 3.33 on the picture, times 2 is 6.67, rounded to 7.
        EXPECT_EQ(widthOnCanvas(After, onPicture), c.after) << c.name;
    }
    // At a hundredth of the picture's size the width would round to 0; only a width of 0, or a fit
    // without area, may give that.
    EXPECT_EQ(widthOnCanvas({0, 0, 30, 20, 3000, 2000}, widthOnPicture(Before, 1)), 1) << "a pen keeps a pixel";
}

TEST(CanvasStrokes, AFitWithoutAreaMapsToItsCorner)
{
    const CanvasFit none{12, 7, 0, 0, 300, 200};
    EXPECT_EQ(toCanvas(none, {150, 100}), (CanvasPoint{12, 7}));
    EXPECT_EQ(widthOnCanvas(none, 5), 0);
    const PicturePoint p = toPicture(none, {40, 40});
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST(CanvasStrokes, BytesGrowWithThePoints)
{
    Stroke a{{{1, false, {{1, 1}, {2, 2}}}}};
    Stroke b{{{1, false, std::vector<PicturePoint>(1000)}, {3, true, {{0, 0}}}}};
    EXPECT_LT(strokeBytes(a), strokeBytes(b));
    EXPECT_GE(strokeBytes(b), 1001 * sizeof(PicturePoint));
    // The overload for a list adds nothing for the list itself.
    EXPECT_EQ(strokeBytes(std::vector<Stroke>{a, b}), strokeBytes(a) + strokeBytes(b));
}

}  // namespace
}  // namespace fx
