#include "frame/resize_layout.h"

namespace fx {

namespace {
float less(float a, double b) { return static_cast<float>(static_cast<double>(a) - b); }
}  // namespace

ResizeAction resizeAction(int windowState, float width, float height, MinimumSize minimum)
{
    if (windowState == 1)
        return ResizeAction::Stop;
    if (width < minimum.width)
        return ResizeAction::SetMinimumWidth;
    if (height < minimum.height)
        return ResizeAction::SetMinimumHeight;
    return ResizeAction::Layout;
}

Form1Layout form1Layout(float width, float height)
{
    return {less(width, 1400), less(height, 600), less(width, 1200)};
}

Form3Layout form3Layout(float width, float height) { return {less(width, 400), less(height, 600)}; }

}  // namespace fx
