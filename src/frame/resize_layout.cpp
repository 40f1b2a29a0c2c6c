/*
 * Works out window layouts and size corrections from plain numbers, without touching a window.
 * Both windows share canvasHeight and resizeAction and differ in their minimum sizes and width
 * margins.
 */
#include "frame/resize_layout.h"

namespace fx {

namespace {
float minus(float a, double b) { return static_cast<float>(static_cast<double>(a) - b); }

constexpr double CanvasTop = 120;
constexpr double CanvasHeightLess = 600;
constexpr double ReferenceFrameHeight = (19 + 4 + 4) * 15;
// 600 - 120 - 405 = 75 twips, the space kept below the canvas.
constexpr double ReferenceMargin = CanvasHeightLess - CanvasTop - ReferenceFrameHeight;
}  // namespace

float canvasHeight(float height, float scaleHeight)
{
    const float laidOut = minus(height, CanvasHeightLess);
    // A height of 5500 gives 4900, ending at 5020. With an inner height of 5095 that fits; with
    // 5000 it does not, and the canvas becomes 5000 - 195 = 4805.
    if (CanvasTop + laidOut <= scaleHeight)
        return laidOut;
    return minus(scaleHeight, CanvasTop + ReferenceMargin);
}

ResizeAction resizeAction(int windowState, float width, float height, MinimumSize minimum)
{
    if (windowState == WindowMinimised)
        return ResizeAction::Stop;
    if (windowState == WindowMaximised)
        return ResizeAction::Layout;
    if (width < minimum.width)
        return ResizeAction::SetMinimumWidth;
    if (height < minimum.height)
        return ResizeAction::SetMinimumHeight;
    return ResizeAction::Layout;
}

Form1Layout form1Layout(float width, float height, float scaleHeight)
{
    // With the canvas 120 twips from the left, it ends at width - 1280, which leaves 80 twips
    // before the controls.
    return {minus(width, 1400), canvasHeight(height, scaleHeight), minus(width, 1200)};
}

Form3Layout form3Layout(float width, float height, float scaleHeight)
{
    return {minus(width, 400), canvasHeight(height, scaleHeight)};
}

}  // namespace fx
