#pragma once

// What a window's Resize handler does for a given outer size, and the
// main window's layout. Twips, single precision. Needs no display.
namespace fx {

struct MinimumSize {
    float width;
    float height;
};

constexpr MinimumSize Form1Minimum{7000, 5500};
constexpr MinimumSize Form3Minimum{2000, 1500};

// The WindowState of a minimised window.
constexpr int WindowMinimised = 1;

enum class ResizeAction { Stop, SetMinimumWidth, SetMinimumHeight, Layout };

// Minimised: stop; too narrow: the width first; then too low; else lay out.
ResizeAction resizeAction(int windowState, float width, float height, MinimumSize minimum);

struct Form1Layout {
    float canvasWidth;
    float canvasHeight;
    float controlsLeft;  // the buttons and the thumbnail box
};

// Each difference formed in double precision and narrowed once.
Form1Layout form1Layout(float width, float height);

struct Form3Layout {
    float canvasWidth;
    float canvasHeight;
};

Form3Layout form3Layout(float width, float height);

}  // namespace fx
