#include "frame/resize_layout.h"

namespace fx {

namespace {
float minus(float a, double b) { return static_cast<float>(static_cast<double>(a) - b); }
}  // namespace

ResizeAction resizeAction(int windowState, float width, float height, MinimumSize minimum)
{
    if (windowState == WindowMinimised)
        return ResizeAction::Stop;
    if (width < minimum.width)
        return ResizeAction::SetMinimumWidth;
    if (height < minimum.height)
        return ResizeAction::SetMinimumHeight;
    return ResizeAction::Layout;
}

Form1Layout form1Layout(float width, float height)
{
    return {minus(width, 1400), minus(height, 600), minus(width, 1200)};
}

Form3Layout form3Layout(float width, float height) { return {minus(width, 400), minus(height, 600)}; }

}  // namespace fx
