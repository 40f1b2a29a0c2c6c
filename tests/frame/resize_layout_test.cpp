#include "frame/resize_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace fx {
namespace {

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
    const Form1Layout l = form1Layout(7000, 5500);
    EXPECT_EQ(l.canvasWidth, 5600);
    EXPECT_EQ(l.canvasHeight, 4900);
    EXPECT_EQ(l.controlsLeft, 5800);
}

TEST(Form1Resize, StartUpWindowAt96DpiIsCorrectedInHeightOnce)
{
    // 7755 by 5025 twips inside frames of 4 pixels and a caption of 19.
    const std::vector<ResizeAction> runs = runsFor(7875, 5430, 15);
    EXPECT_EQ(runs, (std::vector{ResizeAction::SetMinimumHeight, ResizeAction::Layout}));
    const Form1Layout l = form1Layout(7875, 5505);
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

TEST(Form1Resize, MinimisedStopsBeforeAnyCorrection)
{
    EXPECT_EQ(resizeAction(1, 100, 100, Form1Minimum), ResizeAction::Stop);
    EXPECT_EQ(resizeAction(2, 100, 100, Form1Minimum), ResizeAction::SetMinimumWidth);
}

TEST(Form3Resize, MinimumAndLayout)
{
    EXPECT_EQ(resizeAction(0, 2000, 1500, Form3Minimum), ResizeAction::Layout);
    EXPECT_EQ(resizeAction(0, 1999, 1000, Form3Minimum), ResizeAction::SetMinimumWidth);
    EXPECT_EQ(resizeAction(0, 2000, 1499, Form3Minimum), ResizeAction::SetMinimumHeight);
    const Form3Layout l = form3Layout(2000, 1500);
    EXPECT_EQ(l.canvasWidth, 1600);
    EXPECT_EQ(l.canvasHeight, 900);
}

}  // namespace
}  // namespace fx
