/*
 * Checks fitSize, which scales a source extent in twips into a target and returns whole pixels,
 * against worked numbers, a grid of sizes, fractional densities and zero heights. The first test
 * passes the returned fit on to CentreOffset, so sizing and centring are checked as one path. The
 * tests share only constants and can run in any order.
 */
#include "fitting/fit.h"

#include <gtest/gtest.h>

#include "frame/units.h"
#include "platform/errors.h"

namespace fx {
namespace {

// The example canvas: 429 by 317 pixels at 15 twips per pixel.
constexpr float CanvasWidth = 6435, CanvasHeight = 4755;

struct Row {
    const char* name;
    float sourceWidth, sourceHeight;
    FittedSize fit;
    int x, y;  // the centred offset in the canvas
};

// The offsets pin halves going to the even number: (429 - 422) / 2 = 3.5 becomes 4, while (317 -
// 128) / 2 = 94.5 becomes 94.
const Row worked[] = {
    {"640 by 480 fills the height, 6340 twips truncate to 422", 9600, 7200, {422, 317}, 4, 0},
    {"1000 by 300 fills the width, 1930.5 twips round to even 1930", 15000, 4500, {429, 128}, 0, 94},
    {"equal aspects take the width branch and fill the canvas", 6435, 4755, {429, 317}, 0, 0},
    {"a square box gives a centred square", 810, 810, {317, 317}, 56, 0},
    {"150000 by 15 fits to nothing", 150000, 15, {429, 0}, 0, 158},
};

TEST(FitSize, WorkedExamples)
{
    for (const Row& row : worked) {
        SCOPED_TRACE(row.name);
        const FittedSize fit = fitSize(CanvasWidth, CanvasHeight, row.sourceWidth, row.sourceHeight, 15, 15);
        EXPECT_EQ(fit, row.fit);
        EXPECT_EQ(CentreOffset(TwipsToPixels(CanvasWidth, 15), fit.width), row.x);
        EXPECT_EQ(CentreOffset(TwipsToPixels(CanvasHeight, 15), fit.height), row.y);
    }
}

TEST(FitSize, OneExtentAlwaysEqualsTheTarget)
{
    for (float w : {1.0f, 15.0f, 3000.0f, 9600.0f, 120000.0f}) {
        for (float h : {15.0f, 810.0f, 7200.0f, 90000.0f}) {
            SCOPED_TRACE(testing::Message() << w << " by " << h);
            const FittedSize fit = fitSize(CanvasWidth, CanvasHeight, w, h, 15, 15);
            // Both extents are full when the aspects agree, so either will do. The limits below
            // rule out overshoot, yet let an extent of 0 pass, as for 120000 by 15.
            EXPECT_TRUE(fit.width == 429 || fit.height == 317);
            EXPECT_LE(fit.width, 429);
            EXPECT_LE(fit.height, 317);
        }
    }
}

// At densities whose twips per pixel are not whole (192 and 100 DPI), the fit
// still fills the canvas in one direction, in the canvas's own pixels.
TEST(FitSize, FillsTheCanvasAtFractionalTwipsPerPixel)
{
    struct Density {
        float tpp;
        int canvasWidth, canvasHeight;
    };
    // Rounding to whole twips can cost a pixel here: 338 rows at 14.4 are 4867.2 twips, and 4867
    // would truncate to 337 rows.
    for (const Density d : {Density{7.5f, 845, 652}, Density{14.4f, 440, 338}, Density{15.0f, 429, 317}}) {
        for (float w : {640.0f, 1000.0f, 300.0f, 845.0f}) {
            const float h = 480;
            SCOPED_TRACE(testing::Message() << d.tpp << " twips per pixel, " << w << " by " << h);
            const float cw = static_cast<float>(d.canvasWidth * static_cast<double>(d.tpp));
            const float ch = static_cast<float>(d.canvasHeight * static_cast<double>(d.tpp));
            const FittedSize fit = fitSize(cw, ch, w * d.tpp, h * d.tpp, d.tpp, d.tpp);
            EXPECT_TRUE(fit.width == d.canvasWidth || fit.height == d.canvasHeight) << fit.width << "x" << fit.height;
            EXPECT_LE(fit.width, d.canvasWidth);
            EXPECT_LE(fit.height, d.canvasHeight);
            EXPECT_EQ(TwipsToScreenPixels(cw, d.tpp), d.canvasWidth);
            EXPECT_EQ(TwipsToScreenPixels(ch, d.tpp), d.canvasHeight);
        }
    }
}

TEST(FitSize, TallTargetFillsItsWidthWithASquareSource)
{
    // The width is the limit this time: 4755 / 15 = 317, which leaves 429 - 317 = 112 rows
    // uncovered.
    EXPECT_EQ(fitSize(4755, 6435, 810, 810, 15, 15), (FittedSize{317, 317}));
}

TEST(FitSize, ZeroHeightRaisesTheErrorInsteadOfDividing)
{
    // Each height is zero in turn with the other valid, so one check cannot cover for the other.
    EXPECT_THROW(fitSize(CanvasWidth, 0, 100, 100, 15, 15), RuntimeError);
    EXPECT_THROW(fitSize(CanvasWidth, CanvasHeight, 100, 0, 15, 15), RuntimeError);
}

}  // namespace
}  // namespace fx
