#include "frame/resize_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace fx {
namespace {

// Frames of 4 pixels and a caption of 19 at 15 twips per pixel: the caption
// and the frames above and below take 405 twips of the outer height.
constexpr float ReferenceFrame = (19 + 4 + 4) * 15;

// Runs the handler's decisions the way the window runs them: a correction sets
// the size, which runs the handler again inside the setting; pixels are whole,
// rounded up, as the window rounds a size it is given.
std::vector<ResizeAction> runsFor(float width, float height, float tpp)
{
    std::vector<ResizeAction> runs;
    auto whole = [tpp](float twips) { return static_cast<float>(std::ceil(twips / tpp - 1e-4) * tpp); };
    std::function<void()> run = [&] {
        const ResizeAction a = resizeAction(0, width, height, Form1Minimum);
        runs.push_back(a);
        if (a == ResizeAction::SetMinimumWidth) {
            width = whole(Form1Minimum.width);
            run();
        } else if (a == ResizeAction::SetMinimumHeight) {
            height = whole(Form1Minimum.height);
            run();
        }
    };
    run();
    return runs;
}

TEST(Form1Resize, MinimumWindowIsLaidOutWithoutCorrection)
{
    EXPECT_EQ(resizeAction(0, 7000, 5500, Form1Minimum), ResizeAction::Layout);
    const Form1Layout l = form1Layout(7000, 5500, 5500 - ReferenceFrame);
    EXPECT_EQ(l.canvasWidth, 5600);
    EXPECT_EQ(l.canvasHeight, 4900);
    EXPECT_EQ(l.controlsLeft, 5800);
}

TEST(Form1Resize, StartUpWindowAt96DpiIsCorrectedInHeightOnce)
{
    // 7755 by 5025 twips inside frames of 4 pixels and a caption of 19.
    const std::vector<ResizeAction> runs = runsFor(7875, 5430, 15);
    EXPECT_EQ(runs, (std::vector{ResizeAction::SetMinimumHeight, ResizeAction::Layout}));
    const Form1Layout l = form1Layout(7875, 5505, 5505 - ReferenceFrame);
    EXPECT_EQ(l.canvasWidth, 6475);
    EXPECT_EQ(l.controlsLeft, 6675);
}

TEST(Form1Resize, NestedCorrectionRuns)
{
    struct Row {
        const char* name;
        float width, height;
        std::vector<ResizeAction> runs;
    } rows[] = {
        {"6000 by 6000: width, then layout", 6000, 6000, {ResizeAction::SetMinimumWidth, ResizeAction::Layout}},
        {"6000 by 5000: width, height, then layout",
         6000,
         5000,
         {ResizeAction::SetMinimumWidth, ResizeAction::SetMinimumHeight, ResizeAction::Layout}},
        {"7000 by 5000: height, then layout", 7000, 5000, {ResizeAction::SetMinimumHeight, ResizeAction::Layout}},
        {"6999.9 wide is too narrow", 6999.9f, 5500, {ResizeAction::SetMinimumWidth, ResizeAction::Layout}},
    };
    for (const Row& row : rows) {
        for (float tpp : {15.0f, 12.0f, 10.0f, 14.4f}) {
            SCOPED_TRACE(testing::Message() << row.name << " at " << tpp);
            EXPECT_EQ(runsFor(row.width, row.height, tpp), row.runs);
        }
    }
}

// A minimised window is not laid out; a maximised one keeps the size the
// window manager gave it, however small, and is laid out at that size.
TEST(Form1Resize, MinimisedStopsAndMaximisedIsLaidOutWithoutCorrection)
{
    for (const MinimumSize minimum : {Form1Minimum, Form3Minimum}) {
        EXPECT_EQ(resizeAction(1, 100, 100, minimum), ResizeAction::Stop);
        EXPECT_EQ(resizeAction(2, 100, 100, minimum), ResizeAction::Layout);
        EXPECT_EQ(resizeAction(2, 24000, 100, minimum), ResizeAction::Layout);
        EXPECT_EQ(resizeAction(0, 100, 100, minimum), ResizeAction::SetMinimumWidth);
    }
}

// Where the caption and frames take more than 480 twips, the canvas at 120
// twips would end below the window's inner area: it ends 75 twips above its
// bottom instead, as with the reference frame. Elsewhere it is the outer
// height less 600.
TEST(CanvasHeight, EndsInsideTheWindowWhateverTheFrame)
{
    struct Row {
        const char* name;
        float height;  // outer
        float frame;   // caption and frames, top and bottom
        float canvas;  // expected
    } rows[] = {
        {"no frame at all", 5500, 0, 4900},
        {"the reference frame", 5505, ReferenceFrame, 4905},
        {"a frame of 480 twips: the canvas ends at the bottom", 5500, 480, 4900},
        {"openbox's 25 pixels at 96 DPI", 5505, 25 * 15, 4905},
        {"one twip more than 480", 5500, 481, 5500 - 481 - 195},
        {"xfwm4's 34 pixels at 96 DPI", 5505, 34 * 15, 5505 - 510 - 195},
        {"metacity's 47 pixels at 96 DPI", 5505, 47 * 15, 5505 - 705 - 195},
        {"48 pixels at 144 DPI are 480 twips", 5500, 48 * 10, 4900},
        {"49 pixels at 144 DPI", 5500, 49 * 10, 5500 - 490 - 195},
        {"70 pixels at 192 DPI", 5502.5f, 70 * 7.5f, 5502.5f - 525 - 195},
        {"a window maximised on a large screen", 16200, 47 * 15, 16200 - 705 - 195},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const float inner = row.height - row.frame;
        const float canvas = canvasHeight(row.height, inner);
        EXPECT_EQ(canvas, row.canvas);
        EXPECT_LE(120 + canvas, inner) << "ends below the window's inner area";
        EXPECT_EQ(form1Layout(7875, row.height, inner).canvasHeight, canvas);
        EXPECT_EQ(form3Layout(5670, row.height, inner).canvasHeight, canvas);
    }
}

TEST(Form3Resize, MinimumAndLayout)
{
    EXPECT_EQ(resizeAction(0, 2000, 1500, Form3Minimum), ResizeAction::Layout);
    EXPECT_EQ(resizeAction(0, 1999, 1000, Form3Minimum), ResizeAction::SetMinimumWidth);
    EXPECT_EQ(resizeAction(0, 2000, 1499, Form3Minimum), ResizeAction::SetMinimumHeight);
    const Form3Layout l = form3Layout(2000, 1500, 1500 - ReferenceFrame);
    EXPECT_EQ(l.canvasWidth, 1600);
    EXPECT_EQ(l.canvasHeight, 900);
}

}  // namespace
}  // namespace fx
